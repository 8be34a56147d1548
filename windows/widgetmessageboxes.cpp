/*
 * Shows a MessageBoxRequest as a modal QMessageBox over the active window and maps the clicked
 * button back to a Msg::Answer.
 */
#include "widgetmessageboxes.h"

#include <QApplication>
#include <QMessageBox>

Msg::Answer WidgetMessageBoxes::show(const MessageBoxRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(request.title);
    // The texts carry CR LF line breaks; a label wants plain line feeds.
    box.setText(QString(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (request.icon) {
    case Msg::Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Msg::Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Msg::Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Msg::Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Msg::Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (request.buttons == Msg::Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default other than No, including Ok, makes Yes the default button.
        box.setDefaultButton(request.defaultAnswer == Msg::Answer::No ? QMessageBox::No
                                                                      : QMessageBox::Yes);
        // Escape and the close box answer No, and anything but Yes maps to No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Msg::Answer::Yes : Msg::Answer::No;
    }
    // Every Buttons value other than YesNo gets a single Ok button, and the answer is always Ok.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Msg::Answer::Ok;
}
