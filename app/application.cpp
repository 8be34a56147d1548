#include "application.h"

#include "anmeldung.h"
#include "registrywindowaccess.h"
#include "widgetmessageboxes.h"
#include "windowregistry.h"

#if __has_include("netconnection.h")
#include "netconnection.h"
#define DORVANEL_HAS_CONNECTOR
#endif
#ifdef DORVANEL_HAS_SERVICES_WIDGETS
#include "translations.h"
#include "twips.h"
#endif
#ifdef DORVANEL_HAS_WINDOW_MAIN
#include "fmstart.h"
#endif
#ifdef DORVANEL_HAS_WINDOW_SIGNON
#include "signonwindows.h"
#endif
#ifdef DORVANEL_HAS_WINDOW_ABOUT
#include "frmabout.h"
#include "messageboxes.h"
#endif

#include <QApplication>
#include <cstdio>

void setupApplication(QApplication& app)
{
    static WidgetMessageBoxes boxes;
    static RegistryWindowAccess access;
    MessageBoxes::setInstance(&boxes);
    WindowAccess::setInstance(&access);
    // The windows are laid out in twips for an 8-point dialog font.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
#ifdef DORVANEL_HAS_SERVICES_WIDGETS
    WindowRegistry::instance().setCreationHook(fitTextControls);
#endif
#ifdef DORVANEL_HAS_SERVICES_WIDGETS
    loadGermanTranslations(app);
#endif
#ifdef DORVANEL_HAS_CONNECTOR
    registerNetConnector();
#endif
#ifdef DORVANEL_HAS_WINDOW_MAIN
    registerMainWindow();
#endif
#ifdef DORVANEL_HAS_WINDOW_SIGNON
    registerSignOnWindows();
#endif
#ifdef DORVANEL_HAS_WINDOW_ABOUT
    WindowRegistry::instance().add(QStringLiteral("frmAbout"), [] { return new frmAbout; });
    frmAbout::setMessageHook([](const QString& title, const QString& text) {
        messageBox(title, text, Msg::Icon::None, Msg::Buttons::Ok);
    });
#endif
    // The sign-on takes its data from the arguments after the program name.
    setKommandozeile(app.arguments().mid(1));
}

int runApplication(QApplication& app)
{
    // The main window's load signs the user on; it is shown once that succeeded.
    QWidget* main = WindowRegistry::instance().window(QStringLiteral("FMStart"));
    if (!main) {
        std::fprintf(stderr, "dorvanel: kein Hauptfenster vorhanden\n");
        return 1;
    }
    main->show();
    return app.exec();
}
