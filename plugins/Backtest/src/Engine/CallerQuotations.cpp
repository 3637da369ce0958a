// Quotation groups handed to an engine's strategy caller: the group's rows are selected in the
// bound table (the caller keeps the rows of a group still open at the end of a table and joins the
// next table's rows to them), the caller feeds its indicators with them and calls onSnapshot or
// onBar. The frame's cache walk has put the rows into the simulator first.
#include "Callers/UserPolicy.h"
#include "backtest/engine/AccountFrame.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

int AccountFrame::selectCallerGroup(bool isBar, IndicatorType type, bool carry) {
    userPolicy->selectRows(selectedRows, VectorSP(), isBar, type);
    const int rows = static_cast<int>(selectedRows->size()) + carriedGroupRows_;
    if (carry) {
        userPolicy->saveRows();
        carriedGroupRows_ = rows;
    } else {
        carriedGroupRows_ = 0;
    }
    return rows;
}

void AccountFrame::barGroupToCaller(Heap* heap, int& cursor, int end, bool parseOnly) {
    const int rows = selectCallerGroup(true, 0, parseOnly);
    // The shell keeps its own copy of an open group; the caller's is the one used here.
    clearQuotationTail(true, false);
    if (parseOnly) return;
    cursor = end;
    // The loop fills this set to know when a minute is complete, also for a minute without bars.
    if (profile.quotation.isMinuteBar() && !universe.empty()) barSymbols.clear();
    // A new day, a minute completed by the universe and the end marker close the open group again
    // with no rows left: the strategy gets bars only, never an empty one.
    if (rows == 0) return;
    barGroupPriced();
    noteBarsShown();
    if (callerMessagesFromRows()) {
        userPolicy->onBar(heap, nullptr, 0);
    } else {
        userPolicy->onBar(heap, &barMsgDict, lastBarTime);
    }
    computeMaxMarginRatio();
}

void AccountFrame::handOutCarriedGroup(Heap* heap) {
    if (carriedGroupRows_ == 0 || !userPolicy) return;
    carriedGroupRows_ = 0;
    const bool isBar = profile.quotation.isBar();
    userPolicy->selectRows(Util::createIndexVector(0, 0), VectorSP(), isBar, isBar ? 0 : 1);
    if (isBar) {
        if (profile.quotation.isMinuteBar() && !universe.empty()) barSymbols.clear();
        barGroupPriced();
        noteBarsShown();
        userPolicy->onBar(heap, nullptr, 0);
    } else {
        userPolicy->onSnapshot(heap, nullptr, false, 0);
    }
}

void AccountFrame::snapshotGroupToCaller(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                         bool parseOnly) {
    const int mode = snapshotMode.callbackForSnapshot;
    if (mode == 2) {
        // A bar open at the end of a table is carried by the shell's bar rows.
        if (parseOnly) return;
        snapshotBarsToCaller(heap);
        clearQuotationTail(true, false);
        cursor = end;
        return;
    }
    const int rows = selectCallerGroup(false, 1, parseOnly);
    clearQuotationTail(true, false);
    if (parseOnly) return;
    if (rows > 0 && callerMessagesFromRows()) {
        userPolicy->onSnapshot(heap, nullptr, false, 0);
    } else if (rows > 0) {
        const bool pieces = config.fromCreateBacktester && !config.msgAsPiecesOnSnapshot;
        userPolicy->onSnapshot(heap, &msgDict, pieces, time);
    } else {
        msgDict.count = 0;
    }
    if (mode == 1 && closeBar) snapshotBarsToCaller(heap);
    cursor = end;
}

void AccountFrame::snapshotBarsToCaller(Heap* heap) {
    bool carried = false;
    QuotationGroup bars = handleSnapshotBarHelper(carried);
    if (carried) {
        // Bars begun in an earlier table: the shell's merged rows, the latest per symbol, which are
        // also what their indicators read (a bar whose rows all came in the earlier table has none
        // in this table's rows).
        userPolicy->selectTable(bars.barMessage, true, 0);
    } else {
        userPolicy->selectRows(barMsgRows, VectorSP(), true, 0);
    }
    // The merged rows are a view of the shell's scratch table: it is emptied after the call.
    if (!bars.barMessage.isNull() && bars.barMessage->rows() > 0) userPolicy->onBar(heap, nullptr, 0);
    clearQuotationTail(false, carried);
}

}  // namespace BacktestPlugin
}  // namespace hcx
