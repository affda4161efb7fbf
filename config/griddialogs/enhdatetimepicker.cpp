/*
 * Edits a field's date or time and converts between QDateTime and day-count values. LoadFrom picks
 * the display by field type and fills the edit; StoreTo trims the part the type doesn't hold and
 * writes the value back.
 */
#include "config/griddialogs/enhdatetimepicker.h"

#include <QPainter>

#include <cmath>

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {
// Day 0 of a TDateTime.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;
}  // namespace

TEnhDateTimePicker::TEnhDateTimePicker(QWidget* parent) : QDateTimeEdit(parent) {
  setCalendarPopup(true);
  SetKind(Kind::Date);
}

void TEnhDateTimePicker::SetBorderColor(const QColor& color) {
  // An unchanged colour causes no repaint.
  if (color == borderColor_) return;
  borderColor_ = color;
  update();
}

void TEnhDateTimePicker::SetKind(Kind kind) {
  kind_ = kind;
  setDisplayFormat(kind == Kind::Date ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("HH:mm:ss"));
}

void TEnhDateTimePicker::paintEvent(QPaintEvent* event) {
  QDateTimeEdit::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QPen(borderColor_, 2));
  painter.setBrush(Qt::NoBrush);
  // A 2-pixel pen reaches one pixel to each side of its path, so the inset of 1 keeps the frame
  // within the widget's outer two pixels.
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

// A TDateTime counts days from 1899-12-30; the fraction is the time of day,
// taken as its absolute value for days before the epoch.
QDateTime TEnhDateTimePicker::ToQDateTime(cl::TDateTime value) {
  // Truncation goes towards zero: -1.25 gives day -1 and fraction 0.25, which is 1899-12-29 06:00.
  double days = std::trunc(value);
  double fraction = std::fabs(value - days);
  return QDateTime(kEpoch.addDays(static_cast<qint64>(days)),
                   QTime(0, 0).addMSecs(static_cast<int>(std::lround(fraction * kMsecsPerDay)) % 86400000));
}

cl::TDateTime TEnhDateTimePicker::FromQDateTime(const QDateTime& value) {
  double days = static_cast<double>(kEpoch.daysTo(value.date()));
  double fraction = value.time().msecsSinceStartOfDay() / kMsecsPerDay;
  // Mirrors ToQDateTime: 06:00 on day -1 gives -1 - 0.25 = -1.25.
  return days < 0 ? days - fraction : days + fraction;
}

void TEnhDateTimePicker::LoadFrom(const cl::TField& field) {
  SetKind(field.DataType() == cl::TFieldType::ftTime ? Kind::Time : Kind::Date);
  setDateTime(field.IsNull() ? QDateTime::currentDateTime() : ToQDateTime(field.AsDateTime()));
}

void TEnhDateTimePicker::StoreTo(cl::TField& field) const {
  QDateTime value = dateTime();
  if (field.DataType() == cl::TFieldType::ftDate) value.setTime(QTime(0, 0));
  // The epoch date counts as day 0, so the fraction alone is stored: 18:00 becomes 0.75.
  if (field.DataType() == cl::TFieldType::ftTime) value.setDate(kEpoch);
  field.SetAsDateTime(FromQDateTime(value));
}

}  // namespace parvane::config
