/*
 * Checks three helpers: FeldMarkieren selecting a line edit's whole text while focus stays
 * elsewhere, twipsToPixels converting twips at a given dpi, and loadGermanTranslations making Qt's
 * standard texts German.
 */
#include "tst_widgethelpers.h"

#include "feldmarkieren.h"
#include "translations.h"
#include "twips.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

void TestWidgetHelpers::feldMarkierenSelectsAllWithoutFocus_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("password") << QStringLiteral("geheim");
    QTest::newRow("empty") << QString();
    QTest::newRow("umlauts") << QStringLiteral("Müßig");
}

void TestWidgetHelpers::feldMarkierenSelectsAllWithoutFocus()
{
    QFETCH(QString, text);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QPushButton(QStringLiteral("anders"), &window);
    auto* field = new QLineEdit(text, &window);
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // Moving the cursor to 0 clears any selection, so the check sees only what FeldMarkieren
    // selects.
    field->setCursorPosition(0);

    FeldMarkieren(field);
    QCOMPARE(field->selectedText(), text);
    QCOMPARE(field->hasSelectedText(), !text.isEmpty());
    QVERIFY(other->hasFocus());
    // A null field must be accepted.
    FeldMarkieren(nullptr);
}

void TestWidgetHelpers::twipsToPixels_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("pixels");
    // At 1440 twips to the inch, pixels are twips × dpi / 1440, rounded. For example, 2535 at 96
    // dpi is 169, and 8 at 96 dpi is 0.53, which rounds to 1.
    QTest::newRow("one inch at 96 dpi") << 1440 << qreal(96) << 96;
    QTest::newRow("15 twips a pixel") << 2535 << qreal(96) << 169;
    QTest::newRow("120 dpi") << 1440 << qreal(120) << 120;
    QTest::newRow("rounded") << 8 << qreal(96) << 1;
    QTest::newRow("zero") << 0 << qreal(144) << 0;
}

void TestWidgetHelpers::twipsToPixels()
{
    QFETCH(int, twips);
    QFETCH(qreal, dpi);
    QFETCH(int, pixels);
    // The leading :: calls the free function, not this slot of the same name.
    QCOMPARE(::twipsToPixels(twips, dpi), pixels);
}

void TestWidgetHelpers::germanStandardTexts()
{
    QVERIFY(loadGermanTranslations(*QCoreApplication::instance()));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Nein"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Drucken"));
}
