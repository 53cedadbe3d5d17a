/*
 * Hands an address to the desktop: http and https addresses as URLs, anything else as a local file
 * path.
 */
#include "web_links.h"

#include <QDesktopServices>
#include <QUrl>

void OpenWebPage(const QString &address) {
  const QUrl url = address.startsWith("https://") || address.startsWith("http://") ? QUrl(address)
                                                                                    : QUrl::fromLocalFile(address);
  QDesktopServices::openUrl(url);
}
