/*
 * Puts push buttons on a status bar without a size grip and returns each for the caller to
 * connect.
 */
#include "config/griddialogs/buttonstatusbar.h"

#include <QPushButton>

namespace parvane::config {

TButtonStatusBar::TButtonStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

QPushButton* TButtonStatusBar::AddButton(const QString& objectName, const QString& caption) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(objectName);
  // Keeps Enter elsewhere in a dialog from clicking this button.
  button->setAutoDefault(false);
  addPermanentWidget(button);
  return button;
}

}  // namespace parvane::config
