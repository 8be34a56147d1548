#pragma once

class QLineEdit;

// Selects the whole text of the field (start 0, length of its text). The focus
// stays where it is; a null field is ignored.
void FeldMarkieren(QLineEdit* field);
