#pragma once

#include <string>

// The last data file and the open dialog's filter index, kept from one run to
// the next in the user's settings (organisation "Rendalyx", application
// "file", values "Last_File" and "FilterIndex").

// The stored path ("" when none); sets the open dialog's filter index (3 when
// none is stored) and with it the style of the (empty) data set in memory.
void ReadLastFile(std::string &FileName);

// Stores Model.LastFileName and the open dialog's filter index. Throws
// std::runtime_error when the settings cannot be written.
void SaveLastFile();
