/*
 * Declares the ListGrid test slots, covering rows, tags, delimiters, selection, marks, drag and
 * drop, mouse and key signals, focus, cursor and tool tips. QtTest calls each _data slot before
 * the test slot with the same name and runs that test once per data row.
 */
#pragma once

#include <QObject>

class TestListGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newGridIsEmpty();
    void addedRowsKeepTextAndGetEmptyTags();
    void addRowsAppendsAfterExistingRows();
    void clearRemovesRowsAndSelection();
    void rowTextRoundTrip_data();
    void rowTextRoundTrip();
    void columnsSplitAtDelimiter_data();
    void columnsSplitAtDelimiter();
    void outOfRangeIsHarmless_data();
    void outOfRangeIsHarmless();
    void selection_data();
    void selection();
    void setRowTextUpdatesShownColumns();
    void markedRowsShowBoldWithMarker();
    void rowsDropOntoAnotherGrid_data();
    void rowsDropOntoAnotherGrid();
    void listTitleShownOnlyWhenSet();
    void mouseSignals();
    void enterActivatesRowWhenListened_data();
    void enterActivatesRowWhenListened();
    void focusAndMousePointer();
    void toolTipShownOverRows();
};
