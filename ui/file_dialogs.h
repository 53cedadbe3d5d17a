#pragma once

#include <QString>

class QFileDialog;

// Set-up shared by the program's file dialogs (Qt's own, not the system's).

// Every showing opens the dialog large enough for each column of its detail
// view (Name, Size, Type, Date Modified) to show whole, and sizes those
// columns to their texts again once a folder has been read; the dialog grows,
// up to the screen, when a folder's texts need more room. Qt's own 624 × 412
// and fixed column widths cut "433 bytes" and "CSV document".
void ShowColumnsWhole(QFileDialog *dialog);

// The extension a bare file name gets follows the chosen file type ("bmp"
// for "Bitmaps (*.bmp)"), at every showing and whenever the user picks
// another type, so that a name never claims another format than the file's.
void DefaultSuffixFollowsFilter(QFileDialog *dialog);

// The first extension a filter offers: "bmp" for "Bitmaps (*.bmp)"; empty
// when it offers none ("All files (*)").
QString FilterExtension(const QString &filter);
