// Rebuilding the search index while the repository commits: the rebuild lets the event loop run
// between objects, so edits, new items, moves and erasures can be committed while it walks. None of
// them may be lost: when the rebuild ends, the index is exactly what a rebuild of the final
// repository gives, the edited words are found and nothing offers another rebuild.
#include <Fts/IndexEngine.h>
#include <Knotweave/SearchView.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineIndex.h>
#include <Oln2/OutlineItem.h>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Git.h>
#include <Udb/Global.h>
#include <tests/Oln2/OlnTestRepo.h>
#include <tests/common/UdbTestSupport.h>

using Oln::Outline;
using Oln::OutlineIndex;
using Oln::OutlineItem;
using Udb::Obj;

namespace {

// The committed index as "stem doc [item]" -> frequency, independent of the term numbers.
QMap<QString, int> dump(const Fts::IndexEngine& e)
{
    QMap<quint32, QString> stems;
    Udb::Git t = e.getDictionary()->find(QByteArray());
    if (!t.isNull()) do {
            quint32 n = 0;
            Stream::decodeVarUInt32(t.getValue().constData(), t.getValue().size(), n);
            stems.insert(n, QString::fromUtf8(t.getKey()));
        } while (t.next());
    QMap<QString, int> res;
    Udb::Git p = e.getPostings()->find(QByteArray());
    if (!p.isNull()) do {
            const QByteArray k = p.getKey();
            quint32 term = 0, freq = 0;
            quint64 doc = 0, item = 0;
            const int a = Stream::decodeVarUInt32(k.constData(), k.size(), term);
            const int b = Stream::decodeVarUInt64(k.constData() + a, k.size() - a, doc);
            QString key = stems.value(term, QStringLiteral("#%1").arg(term)) + QStringLiteral(" %1").arg(doc);
            if (a + b < k.size()) {
                Stream::decodeVarUInt64(k.constData() + a + b, k.size() - a - b, item);
                key += QStringLiteral(" %1").arg(item);
            }
            Stream::decodeVarUInt32(p.getValue().constData(), p.getValue().size(), freq);
            res.insert(key, int(freq));
        } while (p.next());
    return res;
}

// The OIDs of the items that hold the term, as the engine finds them (whole words).
QList<quint64> itemsWith(const OutlineIndex& index, const QString& term)
{
    QList<quint64> out;
    for (const Fts::IndexEngine::Hit& h : index.search(QStringList() << term, true, true, true))
        for (const Fts::IndexEngine::ItemHit& i : h.d_items)
            out << i.d_item;
    return out;
}

// Two outlines with a few items each.
struct Sample
{
    Obj tiere, haus, katze, maus, hund, dach, see;
};
Sample fill(OlnTest::Repo& r)
{
    Sample s;
    s.tiere = r.outline(QStringLiteral("Tiere"));
    s.katze = Outline::appendItem(s.tiere, QStringLiteral("Katze am Fenster"));
    s.maus = Outline::appendItem(s.tiere, QStringLiteral("Maus im Keller"));
    s.hund = Outline::appendItem(s.tiere, QStringLiteral("Hund im Garten"));
    s.haus = r.outline(QStringLiteral("Haus"));
    s.dach = Outline::appendItem(s.haus, QStringLiteral("Dach aus Ziegeln"));
    s.see = Outline::appendItem(s.haus, QStringLiteral("Blick auf den See"));
    r.txn->commit();
    return s;
}

// The objects in the order the rebuild walks them.
QList<quint32> walkOrder(Udb::Transaction* txn)
{
    QList<quint32> order;
    Udb::Extent e(txn);
    for (bool ok = e.first(); ok; ok = e.next())
        order << e.getOid();
    return order;
}

} // namespace

class TestSearchRebuild : public QObject
{
    Q_OBJECT
    OlnTest::Paths d_paths;
    QTemporaryDir d_settings;

private slots:
    void initTestCase()
    {
        QVERIFY(d_settings.isValid());
        KwTest::isolateSettings(d_settings.path());
    }

    void commitDuringWalk_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("found"); // a whole word the index must find after the rebuild
        QTest::addColumn<QString>("gone");  // a whole word it must no longer find
        QTest::newRow("an item the walk has passed is edited") << "edit passed"
                                                               << "zebra"
                                                               << "katze";
        QTest::newRow("the item the walk stands on is edited twice") << "edit current twice"
                                                                     << "giraffe"
                                                                     << "maus";
        QTest::newRow("an item ahead of the walk is edited") << "edit ahead"
                                                             << "zebra"
                                                             << "see";
        QTest::newRow("the item the walk stands on is erased") << "erase current"
                                                               << "see"
                                                               << "maus";
        QTest::newRow("an item the walk has passed is erased") << "erase passed"
                                                               << "hund"
                                                               << "katze";
        QTest::newRow("a new item") << "new item"
                                    << "zebra"
                                    << "";
        QTest::newRow("an item the walk has passed moves to another outline") << "move passed"
                                                                              << "katze"
                                                                              << "";
        QTest::newRow("an outline the walk has passed is renamed") << "rename outline"
                                                                   << "zoo"
                                                                   << "tiere";
    }
    void commitDuringWalk()
    {
        QFETCH(QString, change);
        QFETCH(QString, found);
        QFETCH(QString, gone);
        OlnTest::Repo r(d_paths.fresh());
        Sample s = fill(r);
        OutlineIndex index(r.txn.get());
        // The walk meets the objects in creation order here (all OIDs below 128).
        const QList<quint32> order = walkOrder(r.txn.get());
        QVERIFY(order.indexOf(s.tiere.getOid()) < order.indexOf(s.katze.getOid()));
        QVERIFY(order.indexOf(s.katze.getOid()) < order.indexOf(s.maus.getOid()));
        QVERIFY(order.indexOf(s.maus.getOid()) < order.indexOf(s.see.getOid()));

        // The commit comes while the walk stands on "Maus", which it has just indexed.
        int commits = 0;
        const bool done = index.rebuild([&](quint64 reached, quint64 end) {
            if (reached != s.maus.getOid() || reached >= end) return true;
            if (change == "edit passed") {
                s.katze.setString(Udb::ContentObject::AttrText, QStringLiteral("Zebra am Fenster"));
            } else if (change == "edit current twice") {
                s.maus.setString(Udb::ContentObject::AttrText, QStringLiteral("Giraffe im Keller"));
                r.txn->commit();
                ++commits;
                s.maus.setString(Udb::ContentObject::AttrText, QStringLiteral("Giraffe im Zoo"));
            } else if (change == "edit ahead") {
                s.see.setString(Udb::ContentObject::AttrText, QStringLiteral("Blick auf das Zebra"));
            } else if (change == "erase current") {
                OutlineItem::eraseItem(s.maus);
            } else if (change == "erase passed") {
                OutlineItem::eraseItem(s.katze);
            } else if (change == "new item") {
                Outline::appendItem(s.tiere, QStringLiteral("Zebra im Zoo"));
            } else if (change == "move passed") {
                s.katze.aggregateTo(s.haus);
                OutlineItem::setHome(s.katze, s.haus);
                OutlineItem::setHomeRecursive(s.katze, s.haus);
            } else if (change == "rename outline") {
                s.tiere.setString(Udb::ContentObject::AttrText, QStringLiteral("Zoo"));
            }
            r.txn->commit();
            ++commits;
            return true;
        });
        QVERIFY(done);
        QVERIFY(commits > 0);
        QVERIFY(!index.isEmpty());
        QVERIFY(!index.needsRebuild());
        const QMap<QString, int> afterWalk = dump(*index.getEngine());
        QVERIFY(!afterWalk.isEmpty());
        QVERIFY(!itemsWith(index, found).isEmpty() || change == "rename outline");
        if (!gone.isEmpty()) QVERIFY2(itemsWith(index, gone).isEmpty(), qPrintable(gone));
        if (change == "move passed") {
            const Fts::IndexEngine::Hits hits = index.search(QStringList() << "katze", true, true, true);
            QCOMPARE(hits.size(), 1);
            QCOMPARE(hits.first().d_doc, quint64(s.haus.getOid()));
        }
        if (change == "rename outline") {
            QCOMPARE(index.search(QStringList() << "zoo", true, true, true).size(), 1);
            QVERIFY(index.search(QStringList() << "tiere", true, true, true).isEmpty());
        }

        // Exactly what a rebuild of the final repository holds.
        QVERIFY(index.rebuild());
        QCOMPARE(afterWalk, dump(*index.getEngine()));
        // And the index goes on following commits.
        s.dach.setString(Udb::ContentObject::AttrText, QStringLiteral("Dach aus Stroh"));
        r.txn->commit();
        QCOMPARE(itemsWith(index, "stroh"), QList<quint64>() << s.dach.getOid());
    }

    void abortedWalkFollowsNothing()
    {
        OlnTest::Repo r(d_paths.fresh());
        Sample s = fill(r);
        OutlineIndex index(r.txn.get());
        const bool done = index.rebuild([&](quint64 reached, quint64) {
            if (reached != s.maus.getOid()) return true;
            s.katze.setString(Udb::ContentObject::AttrText, QStringLiteral("Zebra am Fenster"));
            r.txn->commit();
            return false;
        });
        QVERIFY(!done);
        QVERIFY(index.isEmpty());
        QVERIFY(!index.getEngine()->isWalking());
        // Commits after the abort leave the empty index alone until the next rebuild.
        s.dach.setString(Udb::ContentObject::AttrText, QStringLiteral("Dach aus Stroh"));
        r.txn->commit();
        QVERIFY(index.isEmpty());
        QVERIFY(dump(*index.getEngine()).isEmpty());
        QVERIFY(index.rebuild());
        QCOMPARE(itemsWith(index, "zebra"), QList<quint64>() << s.katze.getOid());
        QCOMPARE(itemsWith(index, "stroh"), QList<quint64>() << s.dach.getOid());
    }

    // The rebuild reads the repository through one snapshot for its whole walk: at every step a
    // second connection to the file is refused a commit, and once the rebuild is done it commits.
    void walkHoldsOneSnapshot()
    {
        const QString path = d_paths.fresh();
        OlnTest::Repo r(path);
        const Sample s = fill(r);
        OutlineIndex index(r.txn.get());
        Udb::Database other;
        other.open(path);
        Udb::Transaction txn(&other);
        int steps = 0, refused = 0;
        QVERIFY(index.rebuild([&](quint64 reached, quint64 end) {
            if (reached >= end) return true; // the final report comes after the walk
            steps++;
            try {
                txn.createObject();
            } catch (const Udb::DatabaseException&) {
                refused++;
            }
            txn.rollback();
            return true;
        }));
        QVERIFY(steps > 1);
        QCOMPARE(refused, steps);
        const Obj o = txn.createObject();
        txn.commit();
        QVERIFY(!o.isNull());
        QCOMPARE(itemsWith(index, "katze"), QList<quint64>() << s.katze.getOid());
    }

    // Through the search view: an edit committed by a queued event while the rebuild's progress
    // dialog is up is found afterwards, without another rebuild being offered.
    void queuedEditDuringViewRebuild()
    {
        OlnTest::Repo r(d_paths.fresh());
        Sample s = fill(r);
        Oln::SearchView2 view(r.txn.get());
        view.show();
        bool committed = false;
        QTimer::singleShot(0, [&] {
            s.see.setString(Udb::ContentObject::AttrText, QStringLiteral("Blick auf das Zebra"));
            s.katze.setString(Udb::ContentObject::AttrText, QStringLiteral("Giraffe am Fenster"));
            r.txn->commit();
            committed = true;
        });
        QVERIFY(view.rebuildIndex());
        QVERIFY(committed); // while the rebuild ran
        QVERIFY(!view.getIndex()->needsRebuild());
        QStringList boxes;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->buttons().value(0)->click();
            }
        });
        poll.start(0);
        for (const QString& word : {QStringLiteral("zebra"), QStringLiteral("giraffe")}) {
            view.getQuery()->setText(word);
            QTest::keyClick(view.getQuery(), Qt::Key_Return);
            QCOMPARE(view.getTree()->topLevelItemCount(), 1);
            QCOMPARE(view.getTree()->topLevelItem(0)->childCount(), 1);
        }
        QCOMPARE(boxes, QStringList());
        QMap<QString, int> afterView = dump(*view.getIndex()->getEngine());
        QVERIFY(view.rebuildIndex());
        QCOMPARE(afterView, dump(*view.getIndex()->getEngine()));
    }
};

QTEST_MAIN(TestSearchRebuild)
#include "tst_searchrebuild.moc"
