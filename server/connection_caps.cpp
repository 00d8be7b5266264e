// A count lives only while it is above 0, so the tables hold at most one
// entry per open connection and level, however many addresses come.
#include "connection_caps.h"
#include "connection_caps_seams.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "client_address.h"
#include "server_limits.h"

static const struct {
    int ipv4Bits;
    int ipv6Bits;
} CapPrefix[CapLevels] = {
    /* ipv4Bits          ipv6Bits */
    { WholeAddress,      WholeAddress },
    { NetworkIpv4Bits,   SubscriberIpv6Bits },
    { NoNetwork,         SiteIpv6Bits },
};

static_assert(ConnectionsPerAddress * 8 <= ConnectionLimit && ConnectionsPerNetwork * 8 <= ConnectionLimit &&
                  ConnectionsPerSite * 8 <= ConnectionLimit,
              "one network must stay far from holding every connection");

static std::mutex capLock;
static std::unordered_map<std::string, int> held[CapLevels];
static int caps[CapLevels] = { ConnectionsPerAddress, ConnectionsPerNetwork, ConnectionsPerSite };

void ConfigureConnectionCaps(int perAddress, int perNetwork, int perSite)
{
    std::lock_guard<std::mutex> lock(capLock);
    caps[AddressCap] = perAddress;
    caps[NetworkCap] = perNetwork;
    caps[SiteCap] = perSite;
    for (auto &counts : held)
        counts.clear();
}

// keys[level] := the address's key at each counted level; counted[level] 1
// when the level counts it.
static void CapKeys(const char *address, std::string *keys, int *counted)
{
    for (int level = 0; level < CapLevels; ++level) {
        char key[NetworkKeySize];
        counted[level] = caps[level] > 0 &&
                         NetworkKey(address, CapPrefix[level].ipv4Bits, CapPrefix[level].ipv6Bits, key, sizeof key);
        if (counted[level])
            keys[level] = key;
    }
}

// Connections held under key at level; the caller holds capLock.
static int HeldAt(int level, const std::string &key)
{
    auto found = held[level].find(key);
    return found != held[level].end() ? found->second : 0;
}

int AcquireConnection(const char *address)
{
    std::string keys[CapLevels];
    int counted[CapLevels];
    std::lock_guard<std::mutex> lock(capLock);
    CapKeys(address, keys, counted);
    for (int level = 0; level < CapLevels; ++level) {
        if (counted[level] && HeldAt(level, keys[level]) >= caps[level])
            return 0;
    }
    for (int level = 0; level < CapLevels; ++level) {
        if (counted[level])
            ++held[level][keys[level]];
    }
    return 1;
}

void ReleaseConnection(const char *address)
{
    std::string keys[CapLevels];
    int counted[CapLevels];
    std::lock_guard<std::mutex> lock(capLock);
    CapKeys(address, keys, counted);
    for (int level = 0; level < CapLevels; ++level) {
        if (!counted[level])
            continue;
        auto found = held[level].find(keys[level]);
        if (found != held[level].end() && --found->second <= 0)
            held[level].erase(found);
    }
}

int ConnectionsHeld(const char *address, CapLevel level)
{
    std::string keys[CapLevels];
    int counted[CapLevels];
    std::lock_guard<std::mutex> lock(capLock);
    CapKeys(address, keys, counted);
    return counted[level] ? HeldAt(level, keys[level]) : 0;
}
