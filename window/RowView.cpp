/*
 * Sorting and filtering go through Run, which copies the wanted keys and conditions and builds a
 * row index on a worker thread. The current keys and conditions stay in force until WorkEnded,
 * back on the window's thread, swaps in the new ones and hands the index to the data source. A
 * cancelled or failed run therefore changes nothing that shows. Only one run exists at a time, and
 * m_thread being set is what marks it.
 */
#include "window/RowView.h"

#include "dataset/ClientDataSet.h"
#include "model/DataSource.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"

#include <QCollator>
#include <QThread>

RowView::RowView(TClientDataSet& dataSet, TDataSource& source, QObject* parent)
    : QObject(parent), m_dataSet(dataSet), m_source(source)
{
    // New rows and fields: keys and conditions name fields that are gone.
    connect(&dataSet, &TClientDataSet::StructureChanged, this, [this] {
        m_keys.clear();
        m_conditions.clear();
    });
}

RowView::~RowView()
{
    // The worker writes to this object's members, so it must have ended before they go; asking it
    // to cancel first keeps the wait short.
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

void RowView::SortBy(int column, bool add)
{
    std::vector<TSortKey> keys = m_keys;
    const auto found = std::find_if(keys.begin(), keys.end(), [column](const TSortKey& k) { return k.Field == column; });
    if (add) {
        if (found != keys.end())
            found->Descending = !found->Descending;
        else
            keys.push_back({column, false});
    } else {
        // Repeated clicks on one title alternate: no key gives ascending, ascending alone gives
        // descending, descending gives ascending again. With keys on columns 2 and 5, a plain
        // click on 2 leaves just 2, ascending.
        const bool reverse = keys.size() == 1 && found != keys.end() && !found->Descending;
        keys = {{column, reverse}};
    }
    Run(std::move(keys), m_conditions);
}

void RowView::ClearSort()
{
    Run({}, m_conditions);
}

void RowView::Filter(std::vector<TCondition> conditions)
{
    Run(m_keys, std::move(conditions));
}

void RowView::Cancel()
{
    m_cancel = true;
}

QStringList RowView::TitleMarks(int columns) const
{
    QStringList marks(columns);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const TSortKey& key = m_keys[i];
        // A key outside the columns gets no mark but keeps its number. Keys 3 descending and 0
        // ascending give column 3 a down arrow with 1 and column 0 an up arrow with 2.
        if (key.Field < 0 || key.Field >= columns)
            continue;
        QString mark = key.Descending ? QStringLiteral(" \u25BC") : QStringLiteral(" \u25B2");
        if (m_keys.size() > 1)
            mark += QString::number(i + 1);
        marks[key.Field] = mark;
    }
    return marks;
}

void RowView::Run(std::vector<TSortKey> keys, std::vector<TCondition> conditions)
{
    // One piece of work at a time; the rows of a pending row are not posted yet.
    if (m_thread || !m_dataSet.Active() || m_dataSet.State() != TDataSetState::dsBrowse)
        return;
    m_nextKeys = std::move(keys);
    m_nextConditions = std::move(conditions);
    if (m_nextKeys.empty() && m_nextConditions.empty()) {
        // The stored order needs no work.
        m_keys.clear();
        m_conditions.clear();
        m_source.ShowAllRows();
        m_source.SetTitleMarks({});
        emit Started();
        emit Finished(true);
        return;
    }
    std::vector<TField> fields;
    for (int f = 0; f < m_dataSet.FieldCount(); ++f)
        fields.push_back(m_dataSet.Fields(f));
    m_cancel = false;
    m_done = 0;
    m_total = 0;
    m_result.clear();
    m_cancelledResult = false;
    // The store is only referenced, while fields, keys and conditions are copied into the worker;
    // hence the rows must hold still until it ends.
    const TRecordStore& store = m_dataSet.PostedRows();
    m_thread = QThread::create([this, &store, fields = std::move(fields), keys = m_nextKeys,
                                conditions = m_nextConditions] {
        TQueryProgress progress([this](std::uint64_t done, std::uint64_t total) {
            if (m_hook)
                m_hook();
            m_done = done;
            m_total = total;
            // False tells the filter or sort to give up, which is how Cancel reaches the worker.
            return !m_cancel.load();
        });
        try {
            const QCollator collator; // the user's locale
            TRowIndex rows = AllRows(store.Count());
            // Filtering comes first so that the sort handles only the rows that remain.
            if (!conditions.empty())
                rows = FilterRows(store, fields, conditions, std::move(rows), collator, &progress);
            if (!keys.empty())
                SortRows(store, fields, keys, rows, collator, &progress);
            m_result = std::move(rows);
        } catch (...) {
            // Cancelled, or out of memory: the view stays as it was.
            m_cancelledResult = true;
        }
    });
    connect(m_thread, &QThread::finished, this, &RowView::WorkEnded);
    // Listeners hear of the work before the thread starts, so the grid is already disabled when
    // the rows are first read.
    emit Started();
    m_thread->start();
}

void RowView::WorkEnded()
{
    // The finished signal comes from the thread just before it ends, so wait before deleting.
    // m_thread is null before Finished goes out, so a listener may start new work.
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
    if (m_cancelledResult) {
        emit Finished(false);
        return;
    }
    m_keys = std::move(m_nextKeys);
    m_conditions = std::move(m_nextConditions);
    m_source.ShowRows(std::move(m_result));
    m_source.SetTitleMarks(TitleMarks(m_dataSet.FieldCount()));
    emit Finished(true);
}
