// The outline properties dialog, driven through its widgets: what it shows, what OK writes into
// the transaction (and that it leaves committing to the caller), that Cancel writes nothing, and
// the time field's rules.
#include "../Oln2/OlnTestRepo.h"
#include <Knotweave/ChangeNameDlg.h>
#include <Oln2/OutlineFiles.h>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QtTest>
#include <tests/common/DialogTestSupport.h>

using namespace Oln;
using namespace OlnTest;
using namespace KwTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The dialog holds several line edits, and a date edit carries one of its own inside, so this
// field is picked by object name. The lookup gives null if no child has that name, and the callers
// rely on finding it.
QLineEdit* timeField(QDialog* d)
{
    return d->findChild<QLineEdit*>(QStringLiteral("validTime"));
}

// Found by type alone, which is enough while the dialog has a single date edit. With a second one,
// this lookup would need a name as well.
QDateEdit* dateField(QDialog* d)
{
    return d->findChild<QDateEdit*>();
}

// Replaces the text by key events rather than setText(), so the field goes through the same
// signals as real typing, textEdited included. The delete is a step of its own because keyClicks()
// with an empty text sends nothing; that is how the empty rows of the tests clear a field.
void retype(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

} // namespace

// Each test works on a repository of its own under a fresh path, so none depends on what another
// one wrote. Slots ending in _data supply the rows for the slot of the same name.
class TestChangeNameDlg : public QObject
{
    Q_OBJECT
    Paths d_paths;
    // The ten seconds matter: the dialog shows this as "2021-06-07 08:09", yet writeBack() expects
    // the stored value to come back with its seconds intact.
    const QDateTime d_created{QDate(2021, 6, 7), QTime(8, 9, 10)};
    const QDateTime d_modified{QDate(2022, 12, 31), QTime(23, 45)};
    // Hour and minute both have one digit, so the expected "06:05" shows that the field pads them.
    const QDateTime d_valid{QDate(2023, 2, 14), QTime(6, 5)};

    // An outline "Plans" with ID "P1", the dates above and, with valid, the valid date.
    Obj makeOutline(Repo& r, bool valid)
    {
        Obj o = r.outline("Plans");
        o.setString(ContentObject::AttrIdent, "P1");
        ContentObject(o).setCreatedOn(d_created);
        ContentObject(o).setModifiedOn(d_modified);
        if (valid) {
            DataCell c;
            c.setDateTime(d_valid);
            o.setValue(OutlineFiles::AttrValid, c);
        } else {
            // Cleared explicitly, so the outline has no valid date whatever the helper gave it.
            o.clearValue(OutlineFiles::AttrValid);
        }
        // Committing here leaves the list of pending changes empty. Tests that look at
        // getChanges() afterwards therefore see just what the dialog did.
        r.txn->commit();
        return o;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void looks()
    {
        Repo r(d_paths.fresh());
        Obj o = makeOutline(r, true);
        ChangeNameDlg dlg;
        QStringList rows;
        QString name, id, time, created, modified;
        QDate date;
        // These start out different from the expected values (no popup, no grid, Sunday, no week
        // numbers), so a callback that does not run cannot pass for a correct dialog.
        bool popup = false, grid = false;
        QString format;
        Qt::DayOfWeek first = Qt::Sunday;
        QCalendarWidget::VerticalHeaderFormat weeks = QCalendarWidget::NoVerticalHeader;
        // The driver must exist before edit(), which returns once the callback has closed the
        // dialog. The callback just collects values: a failing QCOMPARE inside it would leave the
        // lambda alone, skip pressCancel() and keep the dialog open.
        ModalDriver drv([&](QDialog* d) {
            // Keeps the labels that have a field, so a missing row shows up by name in the
            // comparison. The order is that of this loop, not of the dialog, so the layout order
            // is not tested.
            for (const QString& l : {"Document Name:", "ID:", "Valid:", "Created on:", "Modified on:"})
                if (formField(d, l)) rows << l;
            name = formWidget<QLineEdit>(d, "Document Name:")->text();
            id = formWidget<QLineEdit>(d, "ID:")->text();
            QDateEdit* de = dateField(d);
            date = de->date();
            popup = de->calendarPopup();
            format = de->displayFormat();
            first = de->calendarWidget()->firstDayOfWeek();
            grid = de->calendarWidget()->isGridVisible();
            weeks = de->calendarWidget()->verticalHeaderFormat();
            time = timeField(d)->text();
            created = formLabelText(d, "Created on:");
            modified = formLabelText(d, "Modified on:");
            pressCancel(d);
        });
        QVERIFY(!dlg.edit(o));
        // A false result from edit() could also mean that no dialog came up; this rules that out.
        QVERIFY(drv.ran());
        QCOMPARE(drv.title(), QString("Document Properties"));
        QCOMPARE(rows, (QStringList{"Document Name:", "ID:", "Valid:", "Created on:", "Modified on:"}));
        QCOMPARE(name, QString("Plans"));
        QCOMPARE(id, QString("P1"));
        QCOMPARE(date, QDate(2023, 2, 14));
        QCOMPARE(time, QString("06:05"));
        QCOMPARE(created, QString("2021-06-07 08:09"));
        QCOMPARE(modified, QString("2022-12-31 23:45"));
        QVERIFY(popup);
        QCOMPARE(format, QString("yyyy-MM-dd"));
        QCOMPARE(first, Qt::Monday);
        QVERIFY(grid);
        QCOMPARE(weeks, QCalendarWidget::ISOWeekNumbers);
    }

    void writeBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QTime>("stored");
        QTest::newRow("all fields") << "New plans"
                                    << "P2"
                                    << "17:30" << QTime(17, 30);
        QTest::newRow("one-digit hour") << "Plans"
                                        << "P1"
                                        << "9:05" << QTime(9, 5);
        // Empty texts are legal input and have to arrive as empty strings. Midnight is included
        // because its hour and minute are both zero, yet it is a valid time.
        QTest::newRow("empty name and id") << ""
                                           << ""
                                           << "0:00" << QTime(0, 0);
    }

    // OK writes name, ID, valid date and modification time into the transaction without committing
    // them; the caller's commit makes them durable.
    void writeBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, time);
        QFETCH(QTime, stored);
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        QDateTime t0, t1;
        QDate date;
        {
            Repo r(path);
            Obj o = makeOutline(r, true);
            // The object belongs to the first repository's transaction, which ends with this
            // block. The OID is what finds the outline again after reopening.
            oid = o.getOid();
            ChangeNameDlg dlg;
            ModalDriver drv([&](QDialog* d) {
                retype(formWidget<QLineEdit>(d, "Document Name:"), name);
                retype(formWidget<QLineEdit>(d, "ID:"), id);
                QDateEdit* de = dateField(d);
                de->setFocus();
                // Which part of the date the key steps depends on the section the widget has
                // selected, so the new date is read back instead of being computed here.
                QTest::keyClick(de, Qt::Key_Up);
                date = de->date();
                retype(timeField(d), time);
                // Taken just before OK, when the modification time is set. The second of slack
                // here and at t1 allows for a stored time coarser than the clock.
                t0 = QDateTime::currentDateTime().addSecs(-1);
                pressOk(d);
            });
            QVERIFY(dlg.edit(o));
            t1 = QDateTime::currentDateTime().addSecs(1);
            QVERIFY(drv.ran());
            QVERIFY(!r.txn->getChanges().isEmpty()); // not committed by the dialog
            r.txn->commit();
        }
        // Opened anew from the same path, after the first repository is closed, so the values
        // below come from the file and not from objects in memory.
        Repo r(path);
        Obj o = r.txn->getObject(oid);
        const DataCell text = o.getValue(ContentObject::AttrText);
        const DataCell ident = o.getValue(ContentObject::AttrIdent);
        // A null QString compares equal to an empty one, so the text check alone could not tell a
        // cleared value from a stored empty string. The type check does.
        QCOMPARE(text.getType(), DataCell::TypeString);
        QCOMPARE(text.toString(), name);
        QCOMPARE(ident.getType(), DataCell::TypeString);
        QCOMPARE(ident.toString(), id);
        // Makes sure that the key press changed the date. Otherwise the next check would also pass
        // for a dialog that ignores the date field.
        QVERIFY(date.isValid() && date != d_valid.date());
        QCOMPARE(o.getValue(OutlineFiles::AttrValid).getDateTime(), QDateTime(date, stored));
        const QDateTime m = ContentObject(o).getModifiedOn();
        QVERIFY(m >= t0 && m <= t1);
        QCOMPARE(ContentObject(o).getCreatedOn(), d_created);

        // Opened again, the time shows with two-digit hours.
        ChangeNameDlg dlg;
        QString shown;
        ModalDriver drv([&](QDialog* d) {
            shown = timeField(d)->text();
            pressCancel(d);
        });
        dlg.edit(o);
        // The row typed as "9:05" has to show as "09:05", and "0:00" as "00:00". If the callback
        // did not run, the text would be empty and fail here.
        QCOMPARE(shown, stored.toString("hh:mm"));
    }

    void cancelWritesNothing()
    {
        Repo r(d_paths.fresh());
        Obj o = makeOutline(r, true);
        ChangeNameDlg dlg;
        ModalDriver drv([&](QDialog* d) {
            retype(formWidget<QLineEdit>(d, "Document Name:"), "Other");
            retype(formWidget<QLineEdit>(d, "ID:"), "X");
            // A valid time, so OK would have been enabled and it is Cancel alone that discards the
            // edits.
            retype(timeField(d), "12:00");
            pressCancel(d);
        });
        QVERIFY(!dlg.edit(o));
        QVERIFY(drv.ran());
        QVERIFY(r.txn->getChanges().isEmpty());
        QCOMPARE(o.getString(ContentObject::AttrText), QString("Plans"));
    }

    void timeRule_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("valid");
        QTest::newRow("h:mm") << "7:45" << true;
        QTest::newRow("hh:mm") << "07:45" << true;
        QTest::newRow("midnight") << "0:00" << true;
        // Blanks around the time are tolerated. The rows below show the limits: the hour may have
        // one digit but the minute may not, and both must be in range.
        QTest::newRow("blanks around") << " 7:45 " << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("hour 24") << "24:00" << false;
        QTest::newRow("minute 60") << "7:60" << false;
        QTest::newRow("one-digit minute") << "7:5" << false;
        QTest::newRow("no colon") << "745" << false;
        QTest::newRow("seconds") << "7:45:10" << false;
        QTest::newRow("letters") << "ab:cd" << false;
    }

    // OK is enabled exactly while the time reads as "h:mm"; a disabled OK does not accept on Return.
    void timeRule()
    {
        QFETCH(QString, time);
        QFETCH(bool, valid);
        QCOMPARE(ChangeNameDlg::parseTime(time).isValid(), valid);
        Repo r(d_paths.fresh());
        Obj o = makeOutline(r, true);
        ChangeNameDlg dlg;
        // Starts as the opposite of the expected state, so the comparison fails if the callback
        // does not set it.
        bool enabled = !valid;
        bool enabledAfterFix = false;
        ModalDriver drv([&](QDialog* d) {
            QLineEdit* t = timeField(d);
            retype(t, time);
            enabled = dialogButton(d, QDialogButtonBox::Ok)->isEnabled();
            QTest::keyClick(t, Qt::Key_Return);
            // With a valid time, Return has already accepted and hidden the dialog, so nothing may
            // be typed or pressed any more. With an invalid one it is still open, and the rest
            // checks that a correct time enables OK again.
            if (!d->isVisible()) return;
            retype(t, "8:15");
            enabledAfterFix = dialogButton(d, QDialogButtonBox::Ok)->isEnabled();
            pressCancel(d);
        });
        const bool accepted = dlg.edit(o);
        QVERIFY(drv.ran());
        QCOMPARE(enabled, valid);
        QCOMPARE(accepted, valid);
        if (!valid) QVERIFY(enabledAfterFix);
    }

    void validDateOnlyWhenPresentOrEdited_data()
    {
        QTest::addColumn<bool>("hadValid");
        QTest::addColumn<QString>("edit"); // "", "date" or "time"
        QTest::addColumn<bool>("written");
        QTest::newRow("had one, untouched") << true << "" << true;
        // The dialog shows some date even when the outline has none. Pressing OK must not turn
        // that suggestion into a stored value unless the user edited the date or the time.
        QTest::newRow("none, untouched") << false << "" << false;
        QTest::newRow("none, date edited") << false << "date" << true;
        QTest::newRow("none, time edited") << false << "time" << true;
    }

    void validDateOnlyWhenPresentOrEdited()
    {
        QFETCH(bool, hadValid);
        QFETCH(QString, edit);
        QFETCH(bool, written);
        Repo r(d_paths.fresh());
        Obj o = makeOutline(r, hadValid);
        ChangeNameDlg dlg;
        QDate date;
        QTime time;
        ModalDriver drv([&](QDialog* d) {
            QDateEdit* de = dateField(d);
            QLineEdit* t = timeField(d);
            if (edit == "date") {
                de->setFocus();
                QTest::keyClick(de, Qt::Key_Down);
            } else if (edit == "time") {
                const QTime shown = ChangeNameDlg::parseTime(t->text());
                // The time shown for an outline without a valid date is not known here, so it is
                // moved by an hour to be sure of a different text. The direction keeps it within
                // the day: 11:10 becomes 12:10, 23:40 becomes 22:40.
                retype(t, shown.addSecs(shown.hour() < 12 ? 3600 : -3600).toString("h:mm"));
            }
            // Read from the widgets just before OK, as the expected value depends on what the
            // dialog suggested.
            date = de->date();
            time = ChangeNameDlg::parseTime(t->text());
            pressOk(d);
        });
        QVERIFY(dlg.edit(o));
        QVERIFY(drv.ran());
        const DataCell v = o.getValue(OutlineFiles::AttrValid);
        QCOMPARE(v.getType() == DataCell::TypeDateTime, written);
        if (written) QCOMPARE(v.getDateTime(), QDateTime(date, time));
        if (hadValid && edit.isEmpty()) QCOMPARE(v.getDateTime(), d_valid);
    }

    // A caller that replaces the title keeps it.
    void callerTitle()
    {
        Repo r(d_paths.fresh());
        Obj o = makeOutline(r, false);
        ChangeNameDlg dlg;
        // Set before edit(), which must leave it alone; looks() covers the title shown when the
        // caller sets none.
        dlg.setWindowTitle("New Outline");
        ModalDriver drv([&](QDialog* d) { pressCancel(d); });
        dlg.edit(o);
        QCOMPARE(drv.title(), QString("New Outline"));
    }
};

// The test class is declared in a .cpp, so the moc output has to be included after it for the
// meta-object code to be compiled.
QTEST_MAIN(TestChangeNameDlg)
#include "tst_changenamedlg.moc"
