#pragma once

#include <QTextBrowser>

class QNetworkAccessManager;

// The strip at the bottom of the main window with the product's news page.
// It stays hidden until the page has arrived; any failure (no network, a
// slow server, something that is not a small HTML page) keeps it hidden
// without a word. Loading never holds up the window.
class BannerPanel : public QTextBrowser {
 public:
  explicit BannerPanel(QWidget *parent = nullptr);
  void Load(const QString &address);

 private:
  QNetworkAccessManager *network_ = nullptr;
};
