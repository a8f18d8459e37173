// Fts::IndexEngine: combining hit lists. Both sides are in ascending document order, item lists
// in ascending item order; every combination is one sorted merge (mergeSorted), of documents
// and, for a document on both sides, of its items. Counts found on both sides are added,
// saturating at the largest int.
#include <Fts/IndexEnginePrivate.h>
#include <cstring>
#include <type_traits>
using namespace Fts;

namespace {

quint64 itemOf(const IndexEngine::ItemHit& h)
{
    return h.d_item;
}

// The items of a document found on both sides, united or intersected, appended to out.
template <typename Out>
void combineItems(const IndexEngine::ItemHit* a, size_t na, const IndexEngine::ItemHit* b, size_t nb, bool intersect,
                  Out& out)
{
    mergeSorted(
        a, na, b, nb, itemOf, !intersect, [&](const IndexEngine::ItemHit& x) { out.push_back(x); },
        [&](const IndexEngine::ItemHit& x, const IndexEngine::ItemHit& y) {
            out.push_back(IndexEngine::ItemHit{x.d_item, saturated(qint64(x.d_count) + y.d_count)});
        });
}

IndexEngine::Hits combineHits(const IndexEngine::Hits& a, const IndexEngine::Hits& b, bool docAnd, bool itemAnd)
{
    IndexEngine::Hits res;
    res.reserve(docAnd ? qMin(a.size(), b.size()) : a.size() + b.size());
    mergeSorted(
        a.constData(), size_t(a.size()), b.constData(), size_t(b.size()),
        [](const IndexEngine::Hit& h) { return h.d_doc; }, !docAnd, [&](const IndexEngine::Hit& h) { res.append(h); },
        [&](const IndexEngine::Hit& x, const IndexEngine::Hit& y) {
            IndexEngine::Hit h;
            h.d_doc = x.d_doc;
            h.d_total = saturated(qint64(x.d_total) + y.d_total);
            h.d_items.reserve(itemAnd ? qMin(x.d_items.size(), y.d_items.size()) : x.d_items.size() + y.d_items.size());
            combineItems(x.d_items.constData(), size_t(x.d_items.size()), y.d_items.constData(),
                         size_t(y.d_items.size()), itemAnd, h.d_items);
            res.append(h);
        });
    return res;
}

} // namespace

void IndexEngine::Imp::intersectRaw(const RawHits& a, const RawHits& b, bool itemAnd, RawHits& out)
{
    out.docs.clear();
    out.items.clear();
    mergeSorted(
        a.docs.data(), a.docs.size(), b.docs.data(), b.docs.size(), [](const RawDoc& d) { return d.doc; }, false,
        [](const RawDoc&) {},
        [&](const RawDoc& x, const RawDoc& y) {
            RawDoc d{x.doc, x.total + y.total, int(out.items.size()), 0};
            combineItems(a.items.data() + x.begin, size_t(x.end - x.begin), b.items.data() + y.begin,
                         size_t(y.end - y.begin), itemAnd, out.items);
            d.end = int(out.items.size());
            out.docs.push_back(d);
        });
}

IndexEngine::Hits IndexEngine::Imp::toHits(const RawHits& raw)
{
    static_assert(std::is_trivially_copyable<ItemHit>::value && std::is_trivially_destructible<ItemHit>::value,
                  "item lists are filled with one copy and never destroyed element by element");
    Hits hits;
    hits.resize(qsizetype(raw.docs.size()));
    // All item lists share one block: each list is a range of it and holds one reference, so a
    // result costs one allocation for its items instead of one per document. A list that is
    // changed detaches as any shared list does, the last one may grow in place, and the block is
    // freed with the last list.
    QTypedArrayData<ItemHit>* block = nullptr;
    ItemHit* data = nullptr;
    if (!raw.items.empty()) {
        const auto alloc = QTypedArrayData<ItemHit>::allocate(qsizetype(raw.items.size()));
        block = alloc.first;
        data = alloc.second;
        Q_CHECK_PTR(data);
        memcpy(static_cast<void*>(data), raw.items.data(), raw.items.size() * sizeof(ItemHit));
    }
    Hit* h = hits.data();
    for (const RawDoc& d : raw.docs) {
        h->d_doc = d.doc;
        h->d_total = saturated(d.total);
        if (d.end > d.begin) {
            block->ref();
            h->d_items = QList<ItemHit>(QArrayDataPointer<ItemHit>(block, data + d.begin, d.end - d.begin));
        }
        ++h;
    }
    // The allocation's own reference: freed here when no list took a range of it.
    if (block && !block->deref()) QTypedArrayData<ItemHit>::deallocate(block);
    return hits;
}

IndexEngine::Hits IndexEngine::intersect(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, true, itemAnd);
}

IndexEngine::Hits IndexEngine::unite(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, false, itemAnd);
}
