#pragma once
// The grid's date and time editor: a date-time edit framed by two pixels of
// BorderColor, which reads a field's value (today for a null one) and stores
// the picked value back.
#include <QColor>
#include <QDateTimeEdit>

#include "platform/classlib/field.h"

namespace parvane::config {

class TEnhDateTimePicker : public QDateTimeEdit {
 public:
  enum class Kind { Date, Time };
  explicit TEnhDateTimePicker(QWidget* parent = nullptr);

  QColor BorderColor() const { return borderColor_; }
  void SetBorderColor(const QColor& color);
  Kind PickerKind() const { return kind_; }
  void SetKind(Kind kind);

  // Date mode for date and date-time fields, time mode for time fields.
  void LoadFrom(const classlib::TField& field);
  void StoreTo(classlib::TField& field) const;

  static QDateTime ToQDateTime(classlib::TDateTime value);
  static classlib::TDateTime FromQDateTime(const QDateTime& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor borderColor_ = Qt::white;
  Kind kind_ = Kind::Date;
};

}  // namespace parvane::config
