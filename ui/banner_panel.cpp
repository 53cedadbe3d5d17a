/*
 * Fetches one HTML page per Load call into a fixed-height strip that starts hidden. Load creates
 * the network manager on first use, parented to the panel, and the reply's finished handler either
 * fills and shows the strip or hides it. Clicked links go to the system browser.
 */
#include "banner_panel.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr int kTimeoutMs = 5000;
constexpr qint64 kMaxPageBytes = 256 * 1024;
}  // namespace

BannerPanel::BannerPanel(QWidget *parent) : QTextBrowser(parent) {
  setObjectName("IpHtmlPanel1");
  setFixedHeight(63);
  setOpenLinks(false);
  viewport()->setCursor(Qt::PointingHandCursor);
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(12);
  setFont(font);
  hide();
  // Links of the page open in the browser, never inside the strip.
  connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
    if (url.scheme() == "https" || url.scheme() == "http") QDesktopServices::openUrl(url);
  });
}

void BannerPanel::Load(const QString &address) {
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request{QUrl(address)};
  request.setTransferTimeout(kTimeoutMs);
  QNetworkReply *reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // deleteLater keeps the reply usable for the rest of this handler.
    reply->deleteLater();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (reply->error() != QNetworkReply::NoError || !type.startsWith("text/html")) {
      hide();
      return;
    }
    // Reading one byte past the limit separates a page of exactly 262144 bytes, which passes, from
    // any longer one.
    const QByteArray page = reply->read(kMaxPageBytes + 1);
    if (page.size() > kMaxPageBytes) {
      hide();
      return;
    }
    // Rich text only: the strip runs no script and fetches nothing further.
    setHtml(QString::fromUtf8(page));
    show();
  });
}
