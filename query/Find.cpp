/*
 * Finds the next cell whose text matches by numbering the searched cells row after row and walking
 * those numbers once round, forward or backward. FindCell first gathers a view and a kind for each
 * searched column, then marks the columns whose kind could yield the text at all. Values of other
 * kinds than text are formatted only when the walk reaches them, and the first match ends it.
 */
#include "query/Find.h"

#include "query/TextMatch.h"
#include "store/Columns.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"

#include <algorithm>
#include <string_view>

namespace {

struct TSearched
{
    int Field;
    TColumnView View;
    const TFieldKind* Kind;
};

} // namespace

std::optional<TFoundCell> FindCell(const TRecordStore& store, const std::vector<TField>& fields,
                                   const TRowIndex& shown, int row, int column, const TFindRequest& request,
                                   TQueryProgress* progress)
{
    if (request.Text.isEmpty() || shown.empty())
        return std::nullopt;
    const TTextMatcher matcher(request.Text, request.MatchCase, request.WholeValue);
    std::vector<TSearched> searched;
    std::int64_t before = 0; // searched columns at or before `column`
    for (int f = 0; f < store.FieldCount(); ++f) {
        if (request.Column >= 0 && f != request.Column)
            continue;
        if (f <= column)
            ++before;
        searched.push_back({f, store.View(f), &FieldKind(fields.at(static_cast<std::size_t>(f)).DataType)});
    }
    const auto columns = static_cast<std::int64_t>(searched.size());
    // Together with the check for empty `shown`, this keeps `cells` above zero for the remainders
    // below.
    if (columns == 0)
        return std::nullopt;
    // The columns worth reading at all.
    std::vector<char> useful(searched.size());
    bool any = false;
    for (std::size_t i = 0; i < searched.size(); ++i) {
        // A column that cannot match keeps its place in `searched`, so the cell numbering still
        // holds and the walk just skips it.
        useful[i] = searched[i].Kind->IsText() || matcher.CanMatchOnly(searched[i].Kind->TextAlphabet());
        any = any || useful[i];
    }
    if (!any)
        return std::nullopt;
    const auto rows = static_cast<std::int64_t>(shown.size());
    const std::int64_t cells = rows * columns;
    // The starting cell as a number along the rows; -1 and `cells` lie before
    // the first cell and after the last.
    std::int64_t from;
    if (row < 0)
        from = -1;
    else if (row >= rows)
        from = cells;
    else
        from = std::int64_t(row) * columns + before - 1;
    TQueryProgress none;
    TQueryProgress& p = progress ? *progress : none;
    p.SetTotal(p.Total() + static_cast<std::uint64_t>(rows));
    const std::int64_t step = request.Backward ? -1 : 1;
    for (std::int64_t n = 1; n <= cells; ++n) {
        const std::int64_t raw = from + step * n;
        // A negative number's remainder is not positive in C++, hence the added `cells`: of 12
        // cells, raw -1 becomes 11 and raw 12 becomes 0.
        const std::int64_t at = ((raw % cells) + cells) % cells;
        const auto c = static_cast<std::size_t>(at % columns);
        // Stands before the skip, so progress also advances on cells that are not read.
        if (n % columns == 0)
            p.Row(static_cast<std::uint64_t>(n / columns));
        if (!useful[c])
            continue;
        const std::int64_t place = at / columns;
        const TSearched& s = searched[c];
        const std::uint32_t r = shown[static_cast<std::size_t>(place)];
        bool hit = false;
        if (s.Kind->IsText()) {
            hit = !s.View.IsNull(r) && matcher.Matches(s.View.Text(r));
        } else if (s.View.Holds(r)) {
            // Needs no range check: fields.at has already thrown for an index too large.
            const TField& field = fields[static_cast<std::size_t>(s.Field)];
            char text[TFieldKind::MaxText];
            const char* end = s.Kind->Text(field, s.View.Stored(r), text);
            hit = matcher.Matches(QByteArrayView(text, end - text));
        }
        if (hit)
            return TFoundCell{static_cast<int>(place), s.Field, raw < 0 || raw >= cells};
    }
    return std::nullopt;
}
