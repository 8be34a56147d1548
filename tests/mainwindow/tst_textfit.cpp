// Every window of the program opened with the program's own look: each text of
// a label, check box or button fits its control without running into a
// neighbour, and each field shows its longest valid value whole.
#include "mainwindowfixture.h"

#include "application.h"
#include "frmabout.h"
#include "signonwindows.h"
#include "windowregistry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace
{
// Removes each '&' that is not followed by another '&', since the mnemonic marker is not drawn:
// "Sa&ve" becomes "Save", and in "A && B" only the second '&' goes, giving "A & B".
QString withoutMnemonic(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// The room the text of a control takes, from its left edge, in its parent's
// coordinates; an empty rectangle when the control shows no text.
QRect textExtent(const QWidget* w)
{
    int width = 0;
    // Labels that wrap or show a picture are left out, because their width is not that of one line
    // of text.
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
            return {};
        width = label->sizeHint().width();
    } else if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
        // A check box's size hint covers its indicator and its text together.
        width = box->sizeHint().width();
    } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return {};
        // The button's width is the advance of the drawn text plus the style's button margin on
        // each side; with a 60 px text and a 6 px margin it is 72 px.
        width = button->fontMetrics().horizontalAdvance(withoutMnemonic(button->text())) +
                2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    } else {
        return {};
    }
    return {w->geometry().topLeft(), QSize(width, w->height())};
}

// The width a line edit has for its text: inside its frame and Qt's margins.
int textRoom(const QLineEdit* edit)
{
    const int frame = edit->hasFrame()
                          ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit)
                          : 0;
    const QMargins margins = edit->textMargins();
    // With a width of 100, a frame of 2 and no text margins, this gives 100 - 4 - 4 = 92 px.
    return edit->width() - 2 * frame - 4 - margins.left() - margins.right();
}
} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void textsFitTheirControls_data();
    void textsFitTheirControls();
    void fieldsShowTheirLongestValue_data();
    void fieldsShowTheirLongestValue();

private:
    QWidget* open(const QString& window);
    // A fresh fixture per data row (made in init, dropped in cleanup) keeps the windows and server
    // state of one row out of the next.
    std::unique_ptr<MainWindowFixture> m_fixture;
};

void TestTextFit::init()
{
    m_fixture = std::make_unique<MainWindowFixture>();
    registerSignOnWindows();
    WindowRegistry::instance().add(QStringLiteral("frmAbout"), [] { return new frmAbout; });
    // The server list query answers with a single row, so a window that reads it has an entry to
    // show.
    m_fixture->server.queries.insert("QN.KassaSW.ConnStrg", [](const QVariantList&) {
        return MemoryServer::Rows{{"1", "Zentrale"}};
    });
    // The look is set here, before any row calls open, so every window measured has it.
    setupWindowLook();
}

void TestTextFit::cleanup()
{
    m_fixture.reset();
}

QWidget* TestTextFit::open(const QString& window)
{
    // The main window comes from the fixture's start rather than from the registry.
    if (window == QLatin1String("FMStart"))
        return m_fixture->start();
    // The registry may return null for a name it does not know; the caller's QVERIFY then fails
    // the row.
    QWidget* w = WindowRegistry::instance().window(window);
    if (w)
        w->show();
    return w;
}

void TestTextFit::textsFitTheirControls_data()
{
    QTest::addColumn<QString>("window");
    for (const char* window : {"FMStart", "FMPass", "FMServer", "frmAbout"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void TestTextFit::textsFitTheirControls()
{
    QFETCH(QString, window);
    QWidget* w = open(window);
    QVERIFY(w);
    int checked = 0;
    // findChildren searches the whole tree, so controls inside nested containers are checked as
    // well.
    for (QWidget* control : w->findChildren<QWidget*>()) {
        const QRect text = textExtent(control);
        if (text.isEmpty() || !control->isVisibleTo(w))
            continue;
        ++checked;
        const QString name = control->objectName();
        QVERIFY2(text.width() <= control->width(),
                 qPrintable(QStringLiteral("%1: text %2 px wide, control %3 px")
                                .arg(name)
                                .arg(text.width())
                                .arg(control->width())));
        // Only direct children of the same parent are compared, because the text rectangle and
        // their geometries share that parent's coordinates.
        for (QWidget* other :
             control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Top-level windows parented here have screen geometry, so they cannot be compared.
            if (other == control || !other->isVisibleTo(w) || other->isWindow())
                continue;
            QVERIFY2(!text.intersects(other->geometry()),
                     qPrintable(QStringLiteral("%1 runs into %2").arg(name, other->objectName())));
        }
    }
    // This stops a window in which every control was skipped from passing without a single
    // measurement.
    QVERIFY(checked > 0);
}

void TestTextFit::fieldsShowTheirLongestValue_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("from-date") << "FMStart"
                               << "datumab"
                               << "28.12.2026";
    QTest::newRow("document types") << "FMStart"
                                    << "belegart"
                                    << "BV,SR,LS";
    QTest::newRow("password") << "FMPass"
                              << "BPASSWORT" << QString(20, u'*');
    QTest::newRow("server address") << "FMServer"
                                    << "BSERVERIP"
                                    << "255.255.255.255";
    QTest::newRow("port") << "FMServer"
                          << "BPORT"
                          << "65535";
    QTest::newRow("namespace") << "FMServer"
                               << "BNAMESPACE"
                               << "QUARNO";
}

void TestTextFit::fieldsShowTheirLongestValue()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QWidget* w = open(window);
    QVERIFY(w);
    QWidget* control = findChildOrFail<QWidget>(w, field);
    auto* edit = qobject_cast<QLineEdit*>(control);
    // The named control may be a composite holding a line edit, and then the inner edit is the one
    // measured.
    if (!edit)
        edit = control->findChild<QLineEdit*>();
    QVERIFY2(edit, qPrintable(field));
    // The value is measured in the edit's own font, the one it is drawn in.
    const int needed = edit->fontMetrics().horizontalAdvance(value);
    QVERIFY2(
        needed <= textRoom(edit),
        qPrintable(
            QStringLiteral("%1 needs %2 px, has %3").arg(value).arg(needed).arg(textRoom(edit))));
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
