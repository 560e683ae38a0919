/*
 * Decides how a caption of one or more lines goes into a given rectangle. fit tries pixel sizes
 * downwards and asks fits about each; when none will do, it hands the text to elide, which drops
 * lines beyond the height and then shortens lines that are too wide. No state is kept between
 * calls.
 */
#include "widgets/ctextfitter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

namespace {

const QChar Ellipsis(0x2026);

// Line boxes as QPainter::drawText stacks them.
int textHeight(const QFontMetrics &metrics, int lines)
{
    return lines * metrics.height() + (lines - 1) * qMax(0, metrics.leading());
}

} // namespace

int CTextFitter::pixelSizeOf(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

bool CTextFitter::fits(const QFontMetrics &metrics, const QString &text, const QSize &space)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (textHeight(metrics, lines.size()) > space.height())
        return false;
    for (const QString &line : lines) {
        if (metrics.horizontalAdvance(line) > space.width())
            return false;
    }
    return true;
}

QString CTextFitter::elide(const QFont &font, const QString &text, const QSize &space)
{
    const QFontMetrics metrics(font);
    if (fits(metrics, text, space))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    int rows = lines.size();
    // One row stays even when it is too tall, so lines.last() below has an entry to work on.
    while (rows > 1 && textHeight(metrics, rows) > space.height())
        --rows;
    if (rows < lines.size()) {
        lines = lines.mid(0, rows);
        // Marks the dropped lines; the longer line is measured again below.
        lines.last().append(Ellipsis);
    }
    for (QString &line : lines) {
        if (metrics.horizontalAdvance(line) > space.width())
            line = metrics.elidedText(line, Qt::ElideRight, space.width());
    }
    return lines.join(QLatin1Char('\n'));
}

CTextFitter::Result CTextFitter::fit(const QFont &font, const QString &text, const QSize &space, int minimumPixelSize)
{
    const int natural = pixelSizeOf(font);
    // A font already under the minimum is not enlarged: 6 with a minimum of 7 stays 6.
    const int smallest = qMin(natural, minimumPixelSize);
    QFont sized(font);
    for (int size = natural; size >= smallest; --size) {
        sized.setPixelSize(size);
        if (fits(QFontMetrics(sized), text, space))
            return {size, text};
    }
    sized.setPixelSize(smallest);
    return {smallest, elide(sized, text, space)};
}
