#include "application.h"

#include "toplevelerror.h"

#include "anmeldung.h"
#include "frmabout.h"
#include "netconnection.h"
#include "registrywindowaccess.h"
#include "signonwindows.h"
#include "widgetmessageboxes.h"
#include "windowregistry.h"

#include "fmstart.h"
#include "handlererrors.h"
#include "messageboxes.h"
#include "translations.h"
#include "twips.h"

#include <cstdio>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    HandlerErrors::run(QStringLiteral("Die Bearbeitung des Ereignisses"),
                       [&] { result = QApplication::notify(receiver, event); });
    return result;
}

void setupWindowLook()
{
    // The windows are laid out in twips for an 8-point dialog font about as
    // narrow as Arial; desktops' default sans-serif fonts are wider. Debian
    // offers Arial's metrics as Liberation Sans and Nimbus Sans.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans")});
    font.setPointSize(8);
    // Letters keep the font's own widths instead of widths rounded up one by
    // one, which make a line of text a few pixels wider than the layout has
    // room for (FreeType and DirectWrite follow this; GDI always rounds).
    font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);
    WindowRegistry::instance().setCreationHook(fitTextControls);
}

void setupApplication(QApplication& app)
{
    static WidgetMessageBoxes boxes;
    static RegistryWindowAccess access;
    MessageBoxes::setInstance(&boxes);
    WindowAccess::setInstance(&access);
    installTopLevelErrorHandler();
    setupWindowLook();
    loadGermanTranslations(app);
    registerNetConnector();
    registerMainWindow();
    registerSignOnWindows();
    WindowRegistry::instance().add(QStringLiteral("frmAbout"), [] { return new frmAbout; });
    frmAbout::setMessageHook([](const QString& title, const QString& text) {
        messageBox(title, text, Msg::Icon::None, Msg::Buttons::Ok);
    });
    // The sign-on takes its data from the arguments after the program name.
    setKommandozeile(app.arguments().mid(1));
}

int runApplication(QApplication& app)
{
    // The main window's load signs the user on; it is shown once that succeeded.
    QWidget* main = nullptr;
    HandlerErrors::run(QStringLiteral("Der Start"), [&] {
        main = WindowRegistry::instance().window(QStringLiteral("FMStart"));
    });
    if (!main) {
        std::fprintf(stderr, "dorvanel: kein Hauptfenster vorhanden\n");
        return 1;
    }
    main->show();
    return app.exec();
}
