// Where the editor asks the user for a colour, a font, a picture or a block's
// text. The Qt form shows dialogs; tests give their own answers.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

#include "platform/ui/diagram/model/Diagram.h"

class QWidget;

namespace kv::ui::diagram {

class TDiagramChoices {
 public:
  virtual ~TDiagramChoices() = default;
  // Each returns nothing when the user cancels.
  virtual std::optional<QColor> ChooseColor(QWidget* Parent, const QString& Title, QColor Current) = 0;
  virtual std::optional<TDiagramFont> ChooseFont(QWidget* Parent, const TDiagramFont& Current) = 0;
  virtual std::optional<QImage> ChoosePicture(QWidget* Parent) = 0;
  virtual std::optional<QString> EditText(QWidget* Parent, const QString& Current) = 0;
};

class TQtDiagramChoices : public TDiagramChoices {
 public:
  std::optional<QColor> ChooseColor(QWidget* Parent, const QString& Title, QColor Current) override;
  std::optional<TDiagramFont> ChooseFont(QWidget* Parent, const TDiagramFont& Current) override;
  std::optional<QImage> ChoosePicture(QWidget* Parent) override;
  std::optional<QString> EditText(QWidget* Parent, const QString& Current) override;
};

}  // namespace kv::ui::diagram
