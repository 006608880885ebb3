#pragma once
#include <QString>

class QAbstractScrollArea;

// The console's one scroll bar: slim and flat, with no arrow buttons.
namespace ScrollBars {

// Style sheet of that bar, for an area whose sheet styles its children too.
QString style();
// Gives the area's own bars that look and changes nothing else of it.
void slim(QAbstractScrollArea *area);

} // namespace ScrollBars
