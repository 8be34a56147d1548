/*
 * Selects the whole text of a line edit, doing nothing for null.
 */
#include "feldmarkieren.h"

#include <QLineEdit>

void FeldMarkieren(QLineEdit* field)
{
    if (!field)
        return;
    field->setSelection(0, int(field->text().length()));
}
