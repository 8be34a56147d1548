/*
 * One anchored pattern, built once on first use, decides validity.
 */
#include "namespacename.h"

#include <QRegularExpression>

bool Wire::isValidNamespace(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_%-]{1,64}$"));
    return pattern.match(name).hasMatch();
}
