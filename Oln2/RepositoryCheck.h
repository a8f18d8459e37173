#ifndef OLN_REPOSITORYCHECK_H
#define OLN_REPOSITORYCHECK_H

// RepositoryCheck reads a whole repository and reports where its outline data disagree with
// themselves: items whose home is not the outline they lie in, owners and sub-object lists that do
// not match, an alias index that does not match the aliases, and back-reference counts that
// differ from a fresh count of the links in the texts. It only reads committed data and changes
// nothing; every walk is bounded by the number of objects, so damaged chains cannot loop.
//
// Statics only; GUI thread only (texts are read through the rich-text layer).

#include <QStringList>

namespace Udb {
class Transaction;
}

namespace Oln {

class RepositoryCheck
{
public:
    // One line per difference found; empty when the repository is consistent.
    static QStringList check(Udb::Transaction* txn);

    static QStringList checkHomes(Udb::Transaction* txn);
    static QStringList checkAggregates(Udb::Transaction* txn);
    static QStringList checkAliasIndex(Udb::Transaction* txn);
    static QStringList checkBackRefs(Udb::Transaction* txn);

    RepositoryCheck() = delete;
};

} // namespace Oln

#endif // OLN_REPOSITORYCHECK_H
