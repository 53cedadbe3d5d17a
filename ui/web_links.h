#pragma once

#include <QString>

// The product's addresses, in one place. The site lives under a reserved
// domain until the product has one of its own.
namespace web {
inline constexpr const char *kSiteHost = "www.rendalyx.example";
inline constexpr const char *kSite = "https://www.rendalyx.example/";
inline constexpr const char *kVideos = "https://www.rendalyx.example/videos/";
inline constexpr const char *kBanner = "https://www.rendalyx.example/baner/index.html";
}  // namespace web

// Hands a web address or a local document to the desktop's opener (the
// browser, or the program for the file's type). Nothing is reported.
void OpenWebPage(const QString &address);
