// ESheetError: a sheet file, workbook or text that cannot be read or written.
// The message is the one shown to the user.
#pragma once

#include <QString>
#include <stdexcept>

namespace kv::ui::grid {

class ESheetError : public std::runtime_error {
 public:
  explicit ESheetError(const QString& Message)
      : std::runtime_error(Message.toStdString()), FMessage(Message) {}
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;  // the text as given, without a round trip through UTF-8
};

}  // namespace kv::ui::grid
