// The link, URL and item properties dialogs, driven through their widgets: what each field shows,
// what OK writes back and that Cancel writes nothing.
#include "OlnTestRepo.h"
#include <Oln2/EditLinkDlg.h>
#include <Oln2/EditPropertiesDlg.h>
#include <Oln2/EditUrlDlg.h>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <tests/common/DialogTestSupport.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;
using namespace KwTest;

namespace {

// Matches the exact visible text among all descendants of the dialog and returns null when no box
// carries it, so a caller has to check the pointer before clicking.
QCheckBox* checkBox(QDialog* dlg, const QString& text)
{
    for (QCheckBox* b : dlg->findChildren<QCheckBox*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The same lookup for push buttons. The text must match in full, so "Base Name" does not find
// "Full Name" or a longer label.
QPushButton* button(QDialog* dlg, const QString& text)
{
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The order is that of the flag digits in linkOf and fieldsOf: "Show Icon" goes with digit 0 and
// "Show Item Text" with digit 5. linkDialogLooks also takes its length as the exact number of
// boxes.
const QStringList s_boxes = {"Show Icon",         "Show ID",      "Show Title/Text",
                             "Show Paragraph/ID", "Show Context", "Show Item Text"};

// The seven display fields as one comparable string, in box order, then elid.
QString fieldsOf(const Link& l)
{
    // A link with d_icon and d_subn set and d_elid 42 gives "100001 42". One string per link lets
    // a failed comparison show all the fields at once.
    return QString("%1%2%3%4%5%6 %7")
        .arg(int(l.d_icon))
        .arg(int(l.d_id))
        .arg(int(l.d_name))
        .arg(int(l.d_panr))
        .arg(int(l.d_home))
        .arg(int(l.d_subn))
        .arg(l.d_elid);
}

// Builds a link from six flag digits in the order fieldsOf prints them, so "001001" sets d_name
// and d_subn. The digits are indexed unchecked: the string needs at least six characters, and
// anything but '1' clears the flag.
Link linkOf(const QString& bits, quint8 elid)
{
    // The ID needs more than 32 bits and the UUID is not null, so a dialog that narrowed or reset
    // either one would fail the d_oid and d_db comparisons in linkWriteBack.
    Link l(0x123456789aULL, QUuid("{01020304-0506-0708-090a-0b0c0d0e0f10}"));
    l.d_icon = bits[0] == '1';
    l.d_id = bits[1] == '1';
    l.d_name = bits[2] == '1';
    l.d_panr = bits[3] == '1';
    l.d_home = bits[4] == '1';
    l.d_subn = bits[5] == '1';
    l.d_elid = elid;
    return l;
}

} // namespace

// The tests share one pattern. A ModalDriver with a callback is set up first, because edit()
// returns only after its dialog is closed; the callback then works the widgets and closes the
// dialog, and the code after edit() checks the result. drv.ran() guards against a test that passes
// because its callback was never called.
class TestDialogs : public QObject
{
    Q_OBJECT
    Paths d_paths;

private slots:
    // Runs once before the first test and redirects the standard paths to test locations, so that
    // a run does not mix with the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // ---- Edit Link Attributes ----

    void linkDialogLooks()
    {
        EditLinkDlg dlg;
        Link link;
        // QVERIFY and QCOMPARE return from the function they stand in, which here is the callback
        // and not the test. The failure still counts against the running test.
        ModalDriver drv([&](QDialog* d) {
            for (const QString& t : s_boxes)
                QVERIFY2(checkBox(d, t), qPrintable(t));
            // The loop above finds missing boxes only; the count also catches an additional one.
            QCOMPARE(d->findChildren<QCheckBox*>().size(), s_boxes.size());
            QSpinBox* spin = d->findChild<QSpinBox*>();
            QVERIFY(spin);
            // The limits are those of the quint8 that linkOf takes for the elided length, so no
            // number the box accepts can wrap around.
            QCOMPARE(spin->minimum(), 0);
            QCOMPARE(spin->maximum(), 255);
            QCOMPARE(spin->toolTip(), QString("Elided length (0..show all)"));
            pressCancel(d);
        });
        QVERIFY(!dlg.edit(link, true));
        QVERIFY(drv.ran());
        QCOMPARE(drv.title(), QString("Edit Link Attributes"));
    }

    // Each row gives the starting flags and length, the input, and the result in the format of
    // fieldsOf. A click toggles its box: "001001" with a click on "Show Icon" becomes "101001 0".
    void linkWriteBack_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("initialElid");
        QTest::addColumn<QStringList>("clicks"); // boxes clicked in this order
        QTest::addColumn<QString>("elidKeys");   // typed into the spin box after selecting all; empty: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("icon") << "001001" << 0 << QStringList{"Show Icon"} << ""
                              << "101001 0";
        QTest::newRow("id") << "001001" << 0 << QStringList{"Show ID"} << ""
                            << "011001 0";
        QTest::newRow("name off") << "001001" << 0 << QStringList{"Show Title/Text"} << ""
                                  << "000001 0";
        QTest::newRow("panr") << "001001" << 0 << QStringList{"Show Paragraph/ID"} << ""
                              << "001101 0";
        QTest::newRow("home") << "001001" << 0 << QStringList{"Show Context"} << ""
                              << "001011 0";
        // The order of the clicks matters. The first one sets the context and so enables the item
        // text box, and the second then clears d_subn: "001001" becomes "001011" and finally
        // "001010".
        QTest::newRow("home then subn") << "001001" << 0 << QStringList{"Show Context", "Show Item Text"} << ""
                                        << "001010 0";
        // Without the context the item text box cannot be changed; its value is kept.
        QTest::newRow("subn disabled") << "001001" << 0 << QStringList{"Show Item Text"} << ""
                                       << "001001 0";
        // Starting at 50 shows that the typed 42 replaces the old number and is not added to its
        // digits.
        QTest::newRow("elid") << "001001" << 50 << QStringList{} << "42"
                              << "001001 42";
        QTest::newRow("elid max") << "001001" << 0 << QStringList{} << "255"
                                  << "001001 255";
        // Zero is a real value here, not "unchanged": it has to overwrite the 200 while the flags
        // stay as they were.
        QTest::newRow("elid zero") << "110111" << 200 << QStringList{} << "0"
                                   << "110111 0";
        // All flags start cleared, so "Show Context" has to come before "Show Item Text" in the
        // list, or the last click would meet a disabled box and the result would be "111110 7".
        QTest::newRow("everything") << "000000" << 0
                                    << QStringList{"Show Icon",         "Show ID",      "Show Title/Text",
                                                   "Show Paragraph/ID", "Show Context", "Show Item Text"}
                                    << "7"
                                    << "111111 7";
    }

    void linkWriteBack()
    {
        QFETCH(QString, initial);
        QFETCH(int, initialElid);
        QFETCH(QStringList, clicks);
        QFETCH(QString, elidKeys);
        QFETCH(QString, expected);
        // Each row runs twice with the same input, once closed with OK and once with Cancel, so
        // the Cancel run shows that those very edits do not reach the link.
        for (bool ok : {true, false}) {
            Link link = linkOf(initial, quint8(initialElid));
            // This copy is what the link must still equal after Cancel, and it supplies the ID and
            // database compared after both runs.
            const Link before = link;
            EditLinkDlg dlg;
            ModalDriver drv([&](QDialog* d) {
                for (const QString& c : clicks) {
                    QCheckBox* b = checkBox(d, c);
                    QVERIFY(b);
                    // A check box reacts only over its indicator and label. The default click
                    // position is the centre of the widget, which can miss both when the layout
                    // stretches the box, so the click goes near the left edge.
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2));
                }
                if (!elidKeys.isEmpty()) {
                    QSpinBox* spin = d->findChild<QSpinBox*>();
                    spin->setFocus();
                    // Selects the old number first, so that the typed digits replace it.
                    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(spin, elidKeys);
                }
                ok ? pressOk(d) : pressCancel(d);
            });
            QCOMPARE(dlg.edit(link, true), ok);
            QVERIFY(drv.ran());
            if (ok) {
                QCOMPARE(fieldsOf(link), expected);
            } else {
                QVERIFY(link == before);
            }
            // Checked after OK as well as after Cancel: the dialog may change how a link is
            // displayed, but not what it points to.
            QCOMPARE(link.d_oid, before.d_oid);
            QCOMPARE(link.d_db, before.d_db);
        }
    }

    // The item text box has to follow the context box, both when the dialog opens and on each
    // later change. d_subn is set in both runs, so its own value cannot be what enables the box.
    void linkItemTextEnabling()
    {
        for (bool home : {false, true}) {
            Link link = linkOf(home ? "000011" : "000001", 0);
            EditLinkDlg dlg;
            QList<bool> states;
            ModalDriver drv([&](QDialog* d) {
                QCheckBox* ctx = checkBox(d, "Show Context");
                QCheckBox* subn = checkBox(d, "Show Item Text");
                states << subn->isEnabled();
                QTest::mouseClick(ctx, Qt::LeftButton, {}, QPoint(5, ctx->height() / 2));
                states << subn->isEnabled();
                ctx->setFocus();
                // Space toggles the focused box, which covers the keyboard besides the mouse and
                // brings the context back to its starting state.
                QTest::keyClick(ctx, Qt::Key_Space);
                states << subn->isEnabled();
                pressCancel(d);
            });
            dlg.edit(link, true);
            QVERIFY(drv.ran());
            // With d_home set the expected states are true, false, true; without it they are
            // false, true, false.
            QCOMPARE(states, (QList<bool>{home, !home, home}));
        }
        // A dialog used twice starts from the second record, not from the state the first left.
        EditLinkDlg dlg;
        // The first record enables the item text box and the second must disable it. Both have
        // d_subn set and differ only in d_home.
        Link on = linkOf("000011", 0);
        Link off = linkOf("000001", 0);
        // Starts as true, the wrong answer, so the final check can pass only if the second
        // callback has read the box.
        bool enabled = true;
        {
            // The block ends the first driver's life before the second one is created, so that
            // each driver serves one call of edit().
            ModalDriver drv([&](QDialog* d) { pressOk(d); });
            dlg.edit(on, false);
        }
        ModalDriver drv([&](QDialog* d) {
            enabled = checkBox(d, "Show Item Text")->isEnabled();
            pressOk(d);
        });
        dlg.edit(off, false);
        QVERIFY(drv.ran());
        QVERIFY(!enabled);
    }

    // ---- Edit URL ----

    void urlTitles()
    {
        // The mode is expected to change the window title only; the three form rows must be there
        // in both modes.
        for (EditUrlDlg::Mode mode : {EditUrlDlg::Edit, EditUrlDlg::Insert}) {
            EditUrlDlg dlg(nullptr, mode);
            QString url, text;
            // Collects the labels that were found, so a missing row shows up by name in the list
            // comparison.
            QStringList rows;
            ModalDriver drv([&](QDialog* d) {
                for (const QString& r : {"URL:", "Copy:", "Text:"})
                    if (formField(d, r)) rows << r;
                pressCancel(d);
            });
            dlg.edit(url, text);
            QVERIFY(drv.ran());
            QCOMPARE(drv.title(), mode == EditUrlDlg::Edit ? QString("Edit URL") : QString("Insert URL"));
            QCOMPARE(rows, (QStringList{"URL:", "Copy:", "Text:"}));
        }
    }

    void urlWriteBack()
    {
        // url and text are passed in and changed in place, so they are compared after both ways of
        // closing: OK must replace the two, Cancel must leave both old values.
        for (bool ok : {true, false}) {
            QString url = "http://old.example.com/";
            QString text = "old";
            EditUrlDlg dlg;
            ModalDriver drv([&](QDialog* d) {
                QLineEdit* u = formWidget<QLineEdit>(d, "URL:");
                QLineEdit* t = formWidget<QLineEdit>(d, "Text:");
                QVERIFY(u && t);
                // Checks that the dialog loaded the values it was given, before the typing below
                // replaces them.
                QCOMPARE(u->text(), QString("http://old.example.com/"));
                QCOMPARE(t->text(), QString("old"));
                u->clear();
                QTest::keyClicks(u, "https://new.example.org/a.html");
                t->clear();
                QTest::keyClicks(t, "New text");
                ok ? pressOk(d) : pressCancel(d);
            });
            QCOMPARE(dlg.edit(url, text), ok);
            QVERIFY(drv.ran());
            QCOMPARE(url, ok ? QString("https://new.example.org/a.html") : QString("http://old.example.com/"));
            QCOMPARE(text, ok ? QString("New text") : QString("old"));
        }
    }

    // Each row lists what the four copy buttons must put into the text field for one URL. "Base
    // Name" drops only the last extension, "Full Name" keeps it.
    void urlCopy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("fullName");
        QTest::newRow("http file") << "http://www.example.com/docs/report.pdf"
                                   << "http://www.example.com/docs/report.pdf"
                                   << "www.example.com"
                                   << "report"
                                   << "report.pdf";
        // Only ".gz" is dropped, so the base name is "src.tar" and not "src".
        QTest::newRow("two extensions") << "https://host.org/pub/src.tar.gz"
                                        << "https://host.org/pub/src.tar.gz"
                                        << "host.org"
                                        << "src.tar"
                                        << "src.tar.gz";
        // The path ends in a slash, so there is no file name and both name buttons must give an
        // empty text.
        QTest::newRow("no file") << "http://example.com/"
                                 << "http://example.com/"
                                 << "example.com"
                                 << ""
                                 << "";
        // A file URL with three slashes has an empty host, while its names are still found. The
        // base name keeps the inner dot: "Notes.v2".
        QTest::newRow("file url") << "file:///home/ann/Notes.v2.txt"
                                  << "file:///home/ann/Notes.v2.txt"
                                  << ""
                                  << "Notes.v2"
                                  << "Notes.v2.txt";
        // A plain path with backslashes has no host. It must be copied unchanged by "All", and its
        // name begins after the last backslash.
        QTest::newRow("windows path") << "C:\\Docs\\Plan.doc"
                                      << "C:\\Docs\\Plan.doc"
                                      << ""
                                      << "Plan"
                                      << "Plan.doc";
        // Without a dot there is nothing to drop, so the base name and the full name are the same.
        QTest::newRow("no extension") << "ftp://ftp.example.net/README"
                                      << "ftp://ftp.example.net/README"
                                      << "ftp.example.net"
                                      << "README"
                                      << "README";
    }

    // Each button by click and by its key, the key pressed in either field.
    void urlCopy()
    {
        QFETCH(QString, url);
        QFETCH(QString, all);
        QFETCH(QString, host);
        QFETCH(QString, baseName);
        QFETCH(QString, fullName);
        // Ties a button's label to the key that, together with Ctrl, must do the same, and to the
        // text both must produce.
        struct Btn
        {
            QString name;
            Qt::Key key;
            QString expected;
        };
        // "Full Name" comes last on purpose for the check at the end: what it leaves in the text
        // field is what OK writes back.
        const QList<Btn> btns = {{"All", Qt::Key_A, all},
                                 {"Host", Qt::Key_H, host},
                                 {"Base Name", Qt::Key_B, baseName},
                                 {"Full Name", Qt::Key_F, fullName}};
        QStringList results;
        QString u = url;
        QString text = "x";
        EditUrlDlg dlg;
        ModalDriver drv([&](QDialog* d) {
            QLineEdit* ue = formWidget<QLineEdit>(d, "URL:");
            QLineEdit* te = formWidget<QLineEdit>(d, "Text:");
            for (const Btn& b : btns) {
                QPushButton* pb = button(d, b.name);
                QVERIFY2(pb, qPrintable(b.name));
                // The dash marks "nothing copied yet". An empty field could not serve for this,
                // because an empty text is a correct result in some rows, such as the host of a
                // file URL.
                te->setText("-");
                QTest::mouseClick(pb, Qt::LeftButton);
                results << te->text();
                for (QLineEdit* focus : {ue, te}) {
                    te->setText("-");
                    focus->setFocus();
                    // In a line edit Ctrl+A normally selects everything. Here it has to trigger
                    // "All" from either field, so the dialog's keys must win over the editor's
                    // own.
                    QTest::keyClick(focus, b.key, Qt::ControlModifier);
                    // A button's key clicks it after a short animation.
                    QTRY_VERIFY(te->text() != "-");
                    results << te->text();
                }
            }
            QCOMPARE(ue->text(), url); // the keys never edit the URL
            pressOk(d);
        });
        QVERIFY(dlg.edit(u, text));
        QVERIFY(drv.ran());
        QStringList expected;
        // Three results per button, in the order they were gathered: the click, the key in the URL
        // field, the key in the text field. Four buttons make twelve entries.
        for (const Btn& b : btns)
            expected << b.expected << b.expected << b.expected;
        QVERIFY(drv.active());
        QCOMPARE(results, expected);
        QCOMPARE(u, url);
        // The text is no longer the initial "x" but the result of the last button used, and so OK
        // stored what was copied.
        QCOMPARE(text, fullName);
    }

    // ---- Item Properties ----

    void properties_data()
    {
        // Blanks and tabs at both ends are cut while inner blanks stay: "  Ref 2 \t" is stored as
        // "Ref 2". Input of blanks only ends up like no input, as an empty string.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "X-1"
                               << "X-1";
        QTest::newRow("trimmed") << "  Ref 2 \t"
                                 << "Ref 2";
        QTest::newRow("blanks") << "   "
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    // OK stores the trimmed custom ID as a string and the modification time, and commits: the
    // values are read back after reopening the repository.
    void properties()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // The path is kept because the repository is opened twice: the inner block closes it, and
        // the second Repo reads what really reached the file.
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        // Fixed times with seconds other than zero. The labels are expected without seconds, so
        // 07:08:09 must appear as "07:08".
        const QDateTime created(QDate(2024, 3, 5), QTime(7, 8, 9));
        const QDateTime modified(QDate(2025, 11, 30), QTime(23, 59, 1));
        QDateTime t0, t1;
        {
            Repo r(path);
            Obj outline = r.outline("Notes");
            Obj item = Outline::appendItem(outline, "Some text");
            ContentObject(item).setCreatedOn(created);
            ContentObject(item).setModifiedOn(modified);
            item.setString(ContentObject::AttrIdent, "N12");
            item.setString(ContentObject::AttrAltIdent, "OLD");
            // Everything set up so far is committed before the dialog opens, so that changes still
            // pending afterwards could come only from the dialog.
            r.txn->commit();
            oid = item.getOid();

            EditPropertiesDlg dlg;
            QMap<QString, QString> shown;
            ModalDriver drv([&](QDialog* d) {
                QLineEdit* e = formWidget<QLineEdit>(d, "Custom ID:");
                QVERIFY(e);
                QVERIFY(!e->isReadOnly());
                shown["Custom ID:"] = e->text();
                for (const QString& l : {"Internal ID:", "Pointing to:", "Created on:", "Modified on:"})
                    shown[l] = formLabelText(d, l);
                e->setFocus();
                e->selectAll();
                // The old ID is deleted explicitly because the "empty" row types nothing; without
                // this step "OLD" would stay in the field.
                QTest::keyClick(e, Qt::Key_Delete);
                QTest::keyClicks(e, typed);
                // Taken just before OK, with its counterpart t1 just after edit() returns. The
                // second of slack on each side allows for a stored time with less precision than
                // the clock.
                t0 = QDateTime::currentDateTime().addSecs(-1);
                pressOk(d);
            });
            QVERIFY(dlg.edit(item));
            t1 = QDateTime::currentDateTime().addSecs(1);
            QVERIFY(drv.ran());
            QCOMPARE(drv.title(), QString("Item Properties"));
            QCOMPARE(shown["Custom ID:"], QString("OLD"));
            QCOMPARE(shown["Internal ID:"], QString("N12"));
            // The item is not an alias, so it points to nothing; propertiesAlias covers the other
            // case.
            QCOMPARE(shown["Pointing to:"], QString());
            QCOMPARE(shown["Created on:"], QString("2024-03-05 07:08"));
            QCOMPARE(shown["Modified on:"], QString("2025-11-30 23:59"));
            // The test itself does not commit after edit(), so no pending changes together with
            // the new values in the reopened file mean that the dialog committed.
            QVERIFY(r.txn->getChanges().isEmpty());
        }
        Repo r(path);
        Obj item = r.txn->getObject(oid);
        // Reads the cell and not just its text, because a null cell could also read as empty. For
        // the "blanks" and "empty" rows an empty string has to be stored.
        const DataCell alt = item.getValue(ContentObject::AttrAltIdent);
        QCOMPARE(alt.getType(), DataCell::TypeString);
        QCOMPARE(alt.toString(), stored);
        const QDateTime m = ContentObject(item).getModifiedOn();
        QVERIFY2(m >= t0 && m <= t1, qPrintable(m.toString(Qt::ISODate)));
        // The creation time and the item's text must come through unchanged; only the custom ID
        // and the modification time may differ.
        QCOMPARE(ContentObject(item).getCreatedOn(), created);
        QCOMPARE(item.getString(ContentObject::AttrText), QString("Some text"));
    }

    void propertiesCancelAndReadOnly_data()
    {
        // The column ok tells which button is pressed, not what edit() returns: the result is
        // false in all three rows, even for OK in a read-only dialog.
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << false << false;
        QTest::newRow("read-only ok") << true << true;
        QTest::newRow("read-only cancel") << true << false;
    }

    void propertiesCancelAndReadOnly()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, ok);
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        const QDateTime modified(QDate(2025, 1, 2), QTime(3, 4));
        {
            Repo r(path);
            Obj item = Outline::appendItem(r.outline("Notes"), "Text");
            item.setString(ContentObject::AttrAltIdent, "KEEP");
            ContentObject(item).setModifiedOn(modified);
            r.txn->commit();
            oid = item.getOid();
            EditPropertiesDlg dlg(nullptr, readOnly);
            bool editorReadOnly = false;
            ModalDriver drv([&](QDialog* d) {
                QLineEdit* e = formWidget<QLineEdit>(d, "Custom ID:");
                editorReadOnly = e->isReadOnly();
                e->setFocus();
                // End puts the cursor behind "KEEP". In the "cancel" row the field takes the typed
                // text and Cancel has to drop it; in the read-only rows the field has to refuse
                // it.
                QTest::keyClick(e, Qt::Key_End);
                QTest::keyClicks(e, "CHANGED");
                ok ? pressOk(d) : pressCancel(d);
            });
            QVERIFY(!dlg.edit(item));
            QVERIFY(drv.ran());
            QCOMPARE(editorReadOnly, readOnly);
            // Looks for pending changes here and compares the stored values after reopening, so a
            // change that was committed would be noticed as well as one that was only made.
            QVERIFY(r.txn->getChanges().isEmpty());
        }
        Repo r(path);
        Obj item = r.txn->getObject(oid);
        QCOMPARE(item.getString(ContentObject::AttrAltIdent), QString("KEEP"));
        QCOMPARE(ContentObject(item).getModifiedOn(), modified);
    }

    // The label shows an ID, a blank and the target's text. The custom ID goes before the internal
    // one, and without either there is no leading blank.
    void propertiesAlias_data()
    {
        QTest::addColumn<QString>("altIdent");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("shown");
        QTest::newRow("custom id") << "C7"
                                   << "I7" << false << "C7 Target text";
        QTest::newRow("internal id") << ""
                                     << "I7" << false << "I7 Target text";
        QTest::newRow("no id") << ""
                               << "" << false << "Target text";
        QTest::newRow("html text") << "C7"
                                   << "" << true << "C7 Target text";
    }

    void propertiesAlias()
    {
        QFETCH(QString, altIdent);
        QFETCH(QString, ident);
        QFETCH(bool, html);
        QFETCH(QString, shown);
        Repo r(d_paths.fresh());
        Obj outline = r.outline("Notes");
        Obj target = Outline::appendItem(outline, "Target text");
        // Replaces the plain text with HTML that has the same words, one of them bold. The label
        // must show "Target text" without the tags.
        if (html) {
            DataCell h;
            h.setHtml("<html><body><p>Target <b>text</b></p></body></html>");
            target.setValue(ContentObject::AttrText, h);
        }
        target.setString(ContentObject::AttrAltIdent, altIdent);
        target.setString(ContentObject::AttrIdent, ident);
        Obj alias = Outline::appendItem(outline);
        // The alias was appended without a text of its own, so the words in the label can come
        // only from the target it refers to.
        alias.setValueOid(OutlineItem::AttrAlias, target);
        r.txn->commit();
        EditPropertiesDlg dlg;
        QString pointing;
        ModalDriver drv([&](QDialog* d) {
            pointing = formLabelText(d, "Pointing to:");
            pressCancel(d);
        });
        QVERIFY(!dlg.edit(alias));
        QVERIFY(drv.ran());
        QCOMPARE(pointing, shown);
    }

    // For a null item edit() must return false without opening a dialog at all. That is why this
    // test expects its callback not to run and leaves out the check of drv.ran().
    void propertiesNullItem()
    {
        EditPropertiesDlg dlg;
        QDialog* seen = nullptr;
        ModalDriver drv([&](QDialog* d) {
            seen = d;
            // Reached only if a dialog does open. It closes that dialog, so the test then fails on
            // the checks below and does not hang.
            d->reject();
        });
        QVERIFY(!dlg.edit(Obj()));
        QVERIFY(!dlg.isVisible());
        QVERIFY(!seen);
    }
};

// Supplies main() with the application object that widgets need. The moc include has to follow in
// this file because the Q_OBJECT class is declared here and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
