#pragma once

class QCoreApplication;

// Installs Qt's German translations (qtbase_de) from Qt's translations folder,
// so standard buttons read "Ja", "Nein", "Abbrechen" and the print dialog is
// German. Returns false when the catalogue is missing; the program then runs
// with Qt's English texts.
bool loadGermanTranslations(QCoreApplication& app);
