// Printing, print preview and export of a diagram scene: the drawn blocks and
// links only (no selection marks, link points or grid), fitted to the page.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;
class QPrinter;
class QWidget;

namespace kv::ui::diagram {

class TDiagramScene;

// The part of the scene that holds the diagram, with a small margin.
QRectF DiagramArea(const TDiagramScene& Scene);
// Draws the diagram into Target, keeping its proportions.
void RenderDiagram(TDiagramScene& Scene, QPainter& Painter, const QRectF& Target);
// The diagram at Scale pixels per scene unit on white.
QImage DiagramImage(TDiagramScene& Scene, qreal Scale = 1);
// Fits the diagram to one page of Printer.
void PrintDiagram(TDiagramScene& Scene, QPrinter& Printer);
// Shows the print preview dialog (modal) for the diagram.
void PreviewDiagram(TDiagramScene& Scene, QWidget* Parent);
// Writes an A4 PDF or a PNG file; false when the file cannot be written.
bool ExportDiagramPdf(TDiagramScene& Scene, const QString& Path, const QString& Title = {});
bool ExportDiagramPng(TDiagramScene& Scene, const QString& Path, qreal Scale = 1);

}  // namespace kv::ui::diagram
