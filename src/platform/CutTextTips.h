// Item views whose cells may be too narrow for their texts: hovering a cell
// that cuts its text shows the whole text, followed by whatever the cell's
// own tooltip says.
#pragma once

class QAbstractItemView;

void ShowCutTextsOnHover(QAbstractItemView* view);
