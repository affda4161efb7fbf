#pragma once
// A status bar that carries buttons: the grid's dialogs put their OK, Cancel
// and other buttons on it, at its right end in the order added.
#include <QStatusBar>

class QPushButton;

namespace parvane::config {

class TButtonStatusBar : public QStatusBar {
 public:
  explicit TButtonStatusBar(QWidget* parent = nullptr);
  QPushButton* AddButton(const QString& objectName, const QString& caption);
};

}  // namespace parvane::config
