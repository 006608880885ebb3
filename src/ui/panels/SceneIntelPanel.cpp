/*
 * Shows a snapshot of the engine's findings as a column of rows under a section header. Each
 * engine signal leads to a fresh snapshot, a new header time, a new fixed height and a repaint.
 * The column is described three times, as texts, as a height and as painting, and the three must
 * agree on which rows appear and in what order. A row added to one alone would be cut off, leave a
 * hole or be missing from the text list.
 */
#include "ui/panels/SceneIntelPanel.h"
#include "intel/IntelEngine.h"
#include "ui/kit/Theme.h"
#include "ui/panels/IntelStatusRow.h"
#include "ui/panels/PanelText.h"
#include "ui/wall/MeterBar.h"
#include "ui/wall/SectionHeader.h"
#include <QPainter>

namespace {
// Height estimate and painting share these: pad is the margin around the block, gap the space
// between items, row the height of a text line.
constexpr double pad = 12, gap = 8, row = 14;

// Measuring and painting both take the report's text and font from here, so the wrapped height
// fits what is drawn.
QString reportText(const QString &report) { return QStringLiteral("» ") + report; }
QFont reportFont() { return Theme::mono(9, QFont::Bold); }
} // namespace

// Copies everything at once, so painting and measuring work on one snapshot and don't need the
// engine to be alive.
SceneIntelPanel::State SceneIntelPanel::read(const IntelEngine &intel)
{
    State s;
    s.humanPresent = intel.humanPresent();
    s.humanCount = intel.humanCount();
    s.animals = intel.animalsInView();
    s.labels = intel.labels();
    s.aiReport = intel.aiReport();
    s.aiCoreStatus = intel.aiCoreStatus();
    s.nsfwStatus = intel.nsfwStatus();
    s.lastScan = intel.lastScan();
    return s;
}

SceneIntelPanel::SceneIntelPanel(IntelEngine *intel, QWidget *parent)
    : QWidget(parent), m_intel(intel), m_header(new SectionHeader(QStringLiteral("SCENE INTEL"),
                                                                  QStringLiteral("///"), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (intel) {
        // The braced list needs one common type, so a signal added here must have the same
        // signature as the rest. Any of them rereads the whole state, as a change in one value can
        // add or remove rows.
        for (auto sig : {&IntelEngine::humanPresentChanged, &IntelEngine::humanCountChanged,
                         &IntelEngine::animalsChanged, &IntelEngine::labelsChanged, &IntelEngine::aiReportChanged,
                         &IntelEngine::aiCoreStatusChanged, &IntelEngine::nsfwStatusChanged,
                         &IntelEngine::lastScanChanged})
            connect(intel, sig, this, &SceneIntelPanel::reread);
        m_state = read(*intel);
    }
    // Also runs without an engine, to set the header and height for the default state.
    reread();
}

void SceneIntelPanel::reread()
{
    // Once the engine is gone the last snapshot stays on show.
    if (m_intel)
        m_state = read(*m_intel);
    m_header->setTrailing(headerTrailing());
    setFixedHeight(sizeHint().height());
    update();
}

// Puts a given state in place of the engine's. With a live engine it lasts until the next signal,
// when reread overwrites it.
void SceneIntelPanel::setState(const State &state)
{
    m_state = state;
    m_header->setTrailing(headerTrailing());
    setFixedHeight(sizeHint().height());
    update();
}

QString SceneIntelPanel::headerTrailing() const
{
    return PanelText::sweepText(m_state.lastScan);
}

// Follows the order of paintEvent. Names are given in full here, while the painting may shorten
// them.
QList<QPair<QString, QString>> SceneIntelPanel::lines() const
{
    QList<QPair<QString, QString>> out;
    out << qMakePair(QStringLiteral("AI CORE"), m_state.aiCoreStatus);
    out << qMakePair(QStringLiteral("NSFW SHIELD"), m_state.nsfwStatus);
    out << qMakePair(QStringLiteral("PEOPLE"), PanelText::peopleText(m_state.humanPresent, m_state.humanCount));
    if (!m_state.animals.isEmpty())
        out << qMakePair(QStringLiteral("ANIMALS"), m_state.animals.join(u' '));
    if (!m_state.labels.isEmpty()) {
        out << qMakePair(QStringLiteral("—"), QString());
        // Confidence is a fraction shown as a whole percentage, cut: 0.876 gives "87".
        for (const SceneLabel &l : m_state.labels)
            out << qMakePair(l.name, PanelText::padded(l.confidence * 100, 2));
    }
    if (m_state.aiReport) {
        out << qMakePair(QStringLiteral("—"), QString());
        out << qMakePair(reportText(*m_state.aiReport), QString());
    }
    return out;
}

double SceneIntelPanel::reportHeight(double width) const
{
    if (!m_state.aiReport)
        return 0;
    // Lays the text out in a box of practically endless height, so only the width makes it wrap.
    return QFontMetricsF(reportFont())
        .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, reportText(*m_state.aiReport))
        .height();
}

double SceneIntelPanel::blockHeight(double width) const
{
    const double inner = width - 2 * pad;
    // Three rows are there at all times; animals add a fourth. With three, the height is 3 * 14 +
    // 2 * 8 = 58, or 82 with both pads.
    int rows = 3 + (m_state.animals.isEmpty() ? 0 : 1);
    double h = rows * row + (rows - 1) * gap;
    // A gap, the one-pixel rule, then a gap and a row for each label: two labels add 8 + 1 + 2 *
    // 22 = 53.
    if (!m_state.labels.isEmpty())
        h += gap + 1 + m_state.labels.size() * (gap + row);
    if (m_state.aiReport)
        h += gap + 1 + gap + reportHeight(inner);
    return 2 * pad + h;
}

QSize SceneIntelPanel::sizeHint() const
{
    // Before the first layout the width may be 0, which would wrap the report against nothing; 300
    // stands in until then.
    const double w = width() > 0 ? width() : 300;
    return QSize(300, m_header->sizeHint().height() + int(std::ceil(blockHeight(w))));
}

void SceneIntelPanel::resizeEvent(QResizeEvent *)
{
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
    // The report wraps differently at another width, so the height is worked out again. This can
    // cause one more resize, but at the same width it gives the same height and settles.
    setFixedHeight(sizeHint().height());
}

void SceneIntelPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double top = m_header->height();
    p.fillRect(QRectF(0, top, width(), height() - top), Theme::panel);
    const double left = pad, w = width() - 2 * pad;
    double y = top + pad;
    // Hands out the next strip of the column and moves y past it and one gap. Each call uses up
    // space, so call it once for each item, in display order.
    auto next = [&](double h) {
        const QRectF r(left, y, w, h);
        y += h + gap;
        return r;
    };
    IntelStatusRow::paint(p, next(row), QStringLiteral("AI CORE"), m_state.aiCoreStatus,
                          PanelText::coreHealthy(m_state.aiCoreStatus));
    IntelStatusRow::paint(p, next(row), QStringLiteral("NSFW SHIELD"), m_state.nsfwStatus,
                          PanelText::shieldHealthy(m_state.nsfwStatus));
    auto pair = [&](const QString &key, const QString &value, const QColor &c) {
        const QRectF r = next(row);
        p.setFont(Theme::mono(9));
        p.setPen(Theme::dim);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, key);
        p.setFont(Theme::mono(9, QFont::Bold));
        p.setPen(c);
        p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, value);
    };
    pair(QStringLiteral("PEOPLE"), PanelText::peopleText(m_state.humanPresent, m_state.humanCount),
         m_state.humanPresent ? Theme::red : Theme::accent);
    if (!m_state.animals.isEmpty())
        pair(QStringLiteral("ANIMALS"), m_state.animals.join(u' '), Theme::red);
    auto rule = [&] { p.fillRect(next(1), Theme::line); };
    if (!m_state.labels.isEmpty()) {
        rule();
        QColor bar = Theme::accent;
        bar.setAlphaF(0.7f);
        for (const SceneLabel &l : m_state.labels) {
            const QRectF r = next(row);
            const QFont nf = Theme::mono(9);
            // The name gets what the fixed parts leave: 8 + 60 + 8 + 18 = 94 for gaps, bar and
            // number. A panel 300 wide has 276 inside, so 182 for the name; a very narrow one gets
            // 0, not a negative width.
            const double room = std::max(0.0, r.width() - 8 - 60 - 8 - 18);
            const QString name = QFontMetricsF(nf).elidedText(l.name, Qt::ElideRight, room);
            // The bar follows right after the name, so a short name pulls bar and number to the
            // left.
            const double nameW = std::min(room, QFontMetricsF(nf).horizontalAdvance(name) + 1);
            p.setFont(nf);
            p.setPen(Theme::text);
            p.drawText(QRectF(r.left(), r.top(), nameW, r.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            MeterBar::paint(p, QRectF(r.left() + nameW + 8, r.center().y() - 2, 60, 4), l.confidence, bar);
            p.setFont(Theme::mono(8));
            p.setPen(Theme::dim);
            p.drawText(QRectF(r.left() + nameW + 8 + 60 + 8, r.top(), 18, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                       PanelText::padded(l.confidence * 100, 2));
        }
    }
    if (m_state.aiReport) {
        rule();
        const QRectF r = next(reportHeight(w));
        p.setFont(reportFont());
        p.setPen(Theme::amber);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, reportText(*m_state.aiReport));
    }
}
