#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/import_window_port.h"

class QFileDialog;
class QWidget;
class TGraphFrm;
class TReduceFrm;

// The main window's secondary windows, created and shown here so that the
// main window's files need none of their classes.
TGraphFrm *CreateGraphWindow(QFileDialog *savePictureDialog, QWidget *parent);
TReduceFrm *CreateReduceWindow(QWidget *parent);
std::unique_ptr<ImportWindowPort> CreateImportWindowFor(QWidget *parent);

void ShowGraphWindow(TGraphFrm *window);
// Created for one showing and freed after it, however the showing ends.
void ShowDataWindow(QFileDialog *saveDialog, QWidget *parent);
bool ChooseTermsIn(TReduceFrm *window, const std::vector<std::string> &labels, std::vector<bool> &ticked);
