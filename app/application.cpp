#include "application.h"

#include "registrywindowaccess.h"
#include "widgetmessageboxes.h"
#include "windowregistry.h"

#if __has_include("netconnection.h")
#include "netconnection.h"
#define DORVANEL_HAS_CONNECTOR
#endif

#include <QApplication>
#include <cstdio>

void setupApplication(QApplication& app)
{
    static WidgetMessageBoxes boxes;
    static RegistryWindowAccess access;
    MessageBoxes::setInstance(&boxes);
    WindowAccess::setInstance(&access);
#ifdef DORVANEL_HAS_CONNECTOR
    registerNetConnector();
#endif
    Q_UNUSED(app);
}

int runApplication(QApplication& app)
{
    QWidget* main = WindowRegistry::instance().window(QStringLiteral("FMStart"));
    if (!main) {
        std::fprintf(stderr, "dorvanel: kein Hauptfenster vorhanden\n");
        return 1;
    }
    return app.exec();
}
