#pragma once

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
