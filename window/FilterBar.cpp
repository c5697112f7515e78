/*
 * Turns what is typed under each column into conditions on the dataset's fields, and keeps the
 * entries lined up with the table's header. An entry's text is rewritten as a full condition with
 * the quoted field name in front and given to ParseCondition; a parse error is caught and kept on
 * the entry itself, as a property and a tip. Entries are numbered by logical column, the same
 * number that indexes the field list, so moving a column on screen does not change its field. The
 * bar filters nothing itself: it emits Edited and ApplyAsked and answers Conditions.
 */
#include "window/FilterBar.h"

#include "core/Errors.h"
#include "store/FieldKind.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

namespace {

const char* const ProblemProperty = "filterProblem";

QString EntryTip()
{
    return QStringLiteral("A text to contain, or = != < <= > >= and a value, null or not null; Enter filters");
}

// Quotes inside the name are doubled, so a"b becomes "a""b" and the parser can tell where the name
// ends.
QString QuotedName(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// One leading character decides, so an entry such as "<b" is read as an operator and a value even
// over a text field.
bool StartsWithOperator(const QString& entry)
{
    return entry.startsWith(u'=') || entry.startsWith(u'<') || entry.startsWith(u'>') || entry.startsWith(u'!');
}

} // namespace

// Completes the entry to a condition: "> 100" over Price becomes "Price" > 100, while a bare abc
// over a text field Name becomes "Name" contains abc. The column must lie within the fields, or
// at() throws std::out_of_range, which Read does not catch.
std::optional<TCondition> FilterCondition(const QString& entry, int column, const std::vector<TField>& fields)
{
    const QString text = entry.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const TField& field = fields.at(static_cast<std::size_t>(column));
    QString condition = QuotedName(field.FieldName) + u' ';
    // The null words are tested before the bare value, in either case, so over a text field a
    // plain null means an empty field and not the text. Simplifying the text lets "not   null"
    // match as well.
    if (text.compare(u"null", Qt::CaseInsensitive) == 0)
        condition += QStringLiteral("is null");
    else if (text.simplified().compare(u"not null", Qt::CaseInsensitive) == 0)
        condition += QStringLiteral("is not null");
    else if (StartsWithOperator(text))
        condition += text;
    else
        condition += (FieldKind(field.DataType).IsText() ? QStringLiteral("contains ") : QStringLiteral("= ")) + text;
    return ParseCondition(condition, fields);
}

// The height is taken from a temporary line edit, so it is known before there are any entries.
FilterBar::FilterBar(QTableView& table, QWidget* parent)
    : QWidget(parent), m_table(table), m_strip(new QWidget(this)), m_height(QLineEdit().sizeHint().height())
{
    setObjectName(QStringLiteral("FilterBar"));
    QHeaderView* titles = table.horizontalHeader();
    connect(titles, &QHeaderView::sectionResized, this, &FilterBar::Place);
    connect(titles, &QHeaderView::sectionMoved, this, &FilterBar::Place);
    connect(titles, &QHeaderView::geometriesChanged, this, &FilterBar::Place);
    connect(table.horizontalScrollBar(), &QScrollBar::valueChanged, this, &FilterBar::Place);
    // The width of the row titles sets where the first column starts, so a change there moves the
    // entries too.
    connect(table.verticalHeader(), &QHeaderView::geometriesChanged, this, &FilterBar::Place);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString FilterBar::Text(int column) const
{
    return column >= 0 && column < Count() ? Entry(column)->text() : QString();
}

// The same count keeps the entries with their texts and marks; any other count deletes them all
// and starts with empty ones.
void FilterBar::SetColumns(int count)
{
    if (count == Count())
        return;
    for (QLineEdit* entry : m_entries)
        delete entry;
    m_entries.clear();
    for (int column = 0; column < count; ++column) {
        auto* entry = new QLineEdit(m_strip);
        entry->setObjectName(QStringLiteral("Filter%1").arg(column));
        entry->setPlaceholderText(QStringLiteral("\u2026"));
        entry->setToolTip(EntryTip());
        entry->setClearButtonEnabled(false);
        // textEdited comes from the user's typing only, so Clear does not emit Edited.
        connect(entry, &QLineEdit::textEdited, this, [this, column] { emit Edited(column); });
        connect(entry, &QLineEdit::returnPressed, this, &FilterBar::ApplyAsked);
        entry->show();
        m_entries.push_back(entry);
    }
    Place();
}

void FilterBar::Clear()
{
    for (int column = 0; column < Count(); ++column) {
        Entry(column)->clear();
        SetProblem(column, QString());
    }
}

// The tip doubles as the store of the message, which FirstProblem reads back; an entry without a
// problem gets the usual tip again.
void FilterBar::SetProblem(int column, const QString& message)
{
    if (column < 0 || column >= Count())
        return;
    QLineEdit* entry = Entry(column);
    const bool problem = !message.isEmpty();
    // Check may run at each keystroke, so an unchanged state returns before the style sheet is set
    // again.
    if (entry->property(ProblemProperty).toBool() == problem && entry->toolTip() == (problem ? message : EntryTip()))
        return;
    entry->setProperty(ProblemProperty, problem);
    entry->setToolTip(problem ? message : EntryTip());
    entry->setStyleSheet(problem ? QStringLiteral("QLineEdit { border: 2px solid #c01c28; }") : QString());
}

bool FilterBar::HasProblem(int column) const
{
    return column >= 0 && column < Count() && Entry(column)->property(ProblemProperty).toBool();
}

// First means the lowest logical column, which need not be the leftmost one after columns were
// moved.
QString FilterBar::FirstProblem() const
{
    for (int column = 0; column < Count(); ++column)
        if (HasProblem(column))
            return Entry(column)->toolTip();
    return QString();
}

// True with no condition means an empty entry. On an error the condition is left as it was passed
// in, and the entry shows the field's name before the parser's message.
bool FilterBar::Read(int column, const std::vector<TField>& fields, std::optional<TCondition>& condition)
{
    try {
        condition = FilterCondition(Text(column), column, fields);
        SetProblem(column, QString());
        return true;
    } catch (const EConditionError& e) {
        SetProblem(column, QStringLiteral("%1: %2").arg(fields[std::size_t(column)].FieldName, e.Message()));
        return false;
    }
}

// An empty list means that nothing is filtered, while no list at all means that some entry cannot
// be read.
std::optional<std::vector<TCondition>> FilterBar::Conditions(const std::vector<TField>& fields)
{
    std::vector<TCondition> conditions;
    bool readable = true;
    for (int column = 0; column < Count() && column < static_cast<int>(fields.size()); ++column) {
        std::optional<TCondition> condition;
        // The loop goes on after a bad entry, so that every unreadable one is marked in a single
        // pass.
        if (!Read(column, fields, condition))
            readable = false;
        else if (condition)
            conditions.push_back(std::move(*condition));
    }
    if (!readable)
        return std::nullopt;
    return conditions;
}

void FilterBar::Check(int column, const std::vector<TField>& fields)
{
    // The condition is dropped; only the mark that Read sets or clears matters here.
    std::optional<TCondition> condition;
    if (column >= 0 && column < Count() && column < static_cast<int>(fields.size()))
        Read(column, fields, condition);
}

QSize FilterBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_height};
}

void FilterBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}

void FilterBar::Place()
{
    // Over the columns only: the strip starts where the table's cells do and clips the entries scrolled away.
    const QHeaderView* titles = m_table.horizontalHeader();
    // With a frame of 1 and row titles 40 wide the strip starts at 41; hidden row titles add
    // nothing.
    const int left = m_table.frameWidth() + (m_table.verticalHeader()->isVisible() ? m_table.verticalHeader()->width() : 0);
    m_strip->setGeometry(left, 0, std::max(0, width() - left), height());
    for (int column = 0; column < Count(); ++column) {
        QLineEdit* entry = Entry(column);
        // The header may have fewer sections than there are entries, and the surplus entries are
        // hidden.
        const bool shown = column < titles->count() && !titles->isSectionHidden(column);
        entry->setVisible(shown);
        // The viewport position already allows for scrolling and moved columns: scrolled by 30,
        // the leftmost column is placed at -30 and the strip cuts off what sticks out.
        if (shown)
            entry->setGeometry(titles->sectionViewportPosition(column), 0, titles->sectionSize(column), height());
    }
}
