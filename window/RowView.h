#pragma once

#include "query/Condition.h"
#include "query/RowOrder.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class TClientDataSet;
class TDataSource;

// The window's view of its rows: the sort keys and the filter's conditions,
// worked out on a thread of their own into a row index that the data source
// shows once it is whole. While the work runs the rows must not change (the
// window keeps its grid read-only); it can be cancelled, and then the view
// stays as it was.
class RowView : public QObject
{
    Q_OBJECT
public:
    RowView(TClientDataSet& dataSet, TDataSource& source, QObject* parent = nullptr);
    ~RowView() override;

    const std::vector<TSortKey>& SortKeys() const { return m_keys; }
    bool IsFiltered() const { return !m_conditions.empty(); }
    bool IsWorking() const { return m_thread != nullptr; }

    // A click on a column's title: sorts by it alone, or reverses it when it
    // is the only key. With `add`, the column becomes one more key, or its key
    // turns round when it is one already.
    void SortBy(int column, bool add);
    // Back to the stored order; the filter stays.
    void ClearSort();
    // Filters every row again with these conditions (AND), then sorts them.
    void Filter(std::vector<TCondition> conditions);
    // Gives up the running work; Finished(false) follows.
    void Cancel();

    // The work done and to do, for a progress bar; any thread.
    std::uint64_t Done() const { return m_done.load(); }
    std::uint64_t Total() const { return m_total.load(); }
    // Called on the working thread at each report of progress, before it is
    // counted; tests hold the work there.
    void SetProgressHook(std::function<void()> hook) { m_hook = std::move(hook); }

    // The title marks of the sort: an arrow up or down, numbered when there
    // are several keys.
    QStringList TitleMarks(int columns) const;

signals:
    void Started();
    // The work ended: the rows show in the new view (true), or it was cancelled (false).
    void Finished(bool applied);

private:
    void Run(std::vector<TSortKey> keys, std::vector<TCondition> conditions);
    void WorkEnded();

    TClientDataSet& m_dataSet;
    TDataSource& m_source;
    std::vector<TSortKey> m_keys;
    std::vector<TCondition> m_conditions;

    // The running work and what it will become.
    QThread* m_thread = nullptr;
    std::vector<TSortKey> m_nextKeys;
    std::vector<TCondition> m_nextConditions;
    TRowIndex m_result;
    bool m_cancelledResult = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};
    std::function<void()> m_hook;
};
