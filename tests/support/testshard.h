#pragma once

#include <QtTest>

// A sharded table test is built once per shard (tests/CMakeLists.txt), each executable in its own
// directory so the shards never share an INI file; a shard keeps the rows whose index modulo the
// shard count is its number. Unsharded builds keep every row.
inline bool inThisTestShard(int index)
{
#if defined(VORLANE_TEST_SHARD) && defined(VORLANE_TEST_SHARDS)
    static_assert(VORLANE_TEST_SHARDS > 0 && VORLANE_TEST_SHARD < VORLANE_TEST_SHARDS, "shard out of range");
    return index % VORLANE_TEST_SHARDS == VORLANE_TEST_SHARD;
#else
    (void)index;
    return true;
#endif
}

// A table's rows in order, each kept when its index is in this shard: `row("name") << a << b` as
// with QTest::newRow.
class ShardRows
{
public:
    class Row
    {
    public:
        explicit Row(QTestData *data) : m_data(data) {}
        template <typename T> Row &operator<<(const T &value)
        {
            if (m_data)
                *m_data << value;
            return *this;
        }

    private:
        QTestData *m_data;
    };

    Row operator()(const char *name) { return Row(inThisTestShard(m_index++) ? &QTest::newRow(name) : nullptr); }

private:
    int m_index = 0;
};
