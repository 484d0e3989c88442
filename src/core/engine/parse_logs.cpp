// Reading access logs into a ScanResult. Files are cut into blocks at line ends and the blocks
// parsed concurrently, each into a part of its own; the parts are folded strictly in the order
// of files and blocks, so the result is the same as reading every line one after the other.

#include "core/base/line_blocks.h"
#include "core/base/md5.h"
#include "core/base/settings.h"
#include "core/base/slices.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/engine/engine.h"
#include "core/engine/fed_logs.h"
#include "core/engine/passes.h"
#include "core/engine/tables.h"
#include "core/engine/text_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace Tarrow::Core::Engine {

std::string_view NormPathView(std::string_view target);

namespace {

constexpr size_t kTrailCap = 600;
constexpr size_t kCacheCap = 8192;   // distinct agents remembered per file
constexpr size_t kRefCap = 1 << 15;  // distinct referrers remembered per file

struct StrEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// One shared copy of each repeated text of a file (paths, addresses).
class Interner {
public:
    Str Get(std::string_view s) {
        auto it = set_.find(s);
        if (it != set_.end()) return *it;
        if (set_.size() >= kInternCap) set_.clear();
        Str made(s);
        set_.insert(made);
        return made;
    }

private:
    static constexpr size_t kInternCap = 1 << 20;
    std::unordered_set<Str, StrHash, StrEq> set_;
};

const Str& Label(std::string_view label) {
    static const std::vector<Str> labels = {
        Str(Labels::ChatGpt),         Str(Labels::ChatGptUnverified),  Str(Labels::Perplexity),
        Str(Labels::PerplexitySpoof), Str(Labels::ClaudeUnverifiable), Str(Labels::DuckAssist),
        Str(Labels::GoogleAio)};
    for (const Str& s : labels)
        if (s == label) return s;
    static const Str none;
    return none;
}

struct AgentInfo {
    Str text;
    AgentTraits traits;
    Str bot, kind, toolingReason;
    bool ingest = false;
    // Entries of this crawler in the part of block `block`, found on first use there. Values of
    // an ordered map live in a deque and keep their place while more are added.
    uint64_t block = 0;
    std::vector<TrailEntry>* trail = nullptr;
    CrawlerHit* hit = nullptr;
    static constexpr Str AgentInfo::*kText = &AgentInfo::text;
};

struct RefInfo {
    Str text;
    Str engine;    // answer engine of a chat referrer, or null
    int site = 0;  // 0: no page, 1: a page of the property, 2: a page of another site
    std::string foreign;
    Str page;                // the drawn page: NormPath of the referrer
    std::string arrivalTag;  // "ar:" and the engine, the last part of an arrival\'s key
    bool google = false;     // names Google, in any case
    static constexpr Str RefInfo::*kText = &RefInfo::text;
};

// A page path of one file, with the swarm group of the bucket it was last counted in.
struct Page {
    Str path;
    uint64_t bucketId = 0;  // 0: no group remembered
    std::vector<std::pair<Str, int64_t>>* group = nullptr;
    uint32_t groupSerial = 0;       // a number of that group's own, for the address entries
    StatusEntry* status = nullptr;  // its last-status entry, once a crawler fetched it
    int64_t statusAt = 0;           // the time of that entry, in seconds
    static constexpr Str Page::*kText = &Page::path;
};

// Event keys, made in batches: an event is stored with its key still null, and the batch
// digests the joined key texts of many events side by side (Md5HexMany) before writing them
// into the events. The result is that of Key().
class KeyBatch {
public:
    template <typename... P>
    void Defer(SmallStr& into, const P&... parts) {
        std::string& joined = texts_[count_];
        const std::string_view views[] = {Text(parts)...};
        size_t size = sizeof...(P) - 1;
        for (std::string_view v : views) size += v.size();
        joined.resize(size);
        char* out = joined.data();
        for (size_t i = 0; i < sizeof...(P); ++i) {
            if (i) *out++ = '|';
            std::memcpy(out, views[i].data(), views[i].size());
            out += views[i].size();
        }
        slots_[count_] = &into;
        if (++count_ == kBatch) Flush();
    }
    void Flush() {
        std::string_view views[kBatch];
        for (size_t i = 0; i < count_; ++i) views[i] = texts_[i];
        char digits[kBatch][32];
        Md5HexMany(views, count_, digits, 14);
        for (size_t i = 0; i < count_; ++i) *slots_[i] = SmallStr(std::string_view(digits[i], 14));
        count_ = 0;
    }

private:
    // The texts of KeyPart: a null text is written "None".
    static std::string_view Text(std::string_view s) { return s; }
    static std::string_view Text(const std::string& s) { return s; }
    static std::string_view Text(const char* s) { return s; }
    static std::string_view Text(const Str& s) { return s.IsNull() ? std::string_view("None") : s.View(); }
    static constexpr size_t kBatch = 64;
    std::array<std::string, kBatch> texts_;
    std::array<SmallStr*, kBatch> slots_{};
    size_t count_ = 0;
};

struct FilePart {
    bool opened = false;
    std::exception_ptr error;
    std::string host;
    std::string fileName;
    SiteMeta meta;
    ScanResult r;  // events, trail, last status, first and last
    tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash> crawlers;
    AddrSet assets;  // client addresses that fetched an asset answered 200
    SwarmGroups swarm;
};

// Within one file equal addresses share one Str, so entries of the same address are found by
// sorting on the text's storage and merged into the first.
void MergeSame(std::vector<std::pair<Str, int64_t>>& group) {
    if (group.size() < 2) return;
    auto at = [](const std::pair<Str, int64_t>& e) { return e.first.View().data(); };
    std::sort(group.begin(), group.end(), [&](const auto& a, const auto& b) { return at(a) < at(b); });
    size_t out = 0;
    for (size_t i = 1; i < group.size(); ++i) {
        if (at(group[i]) == at(group[out]))
            group[out].second += group[i].second;
        else
            group[++out] = std::move(group[i]);
    }
    group.resize(out + 1);
}

// The last minute whose time text was converted in full.
struct MinuteCache {
    std::string raw;       // its time text, empty when none
    int64_t base = 0;      // its UTC start, in seconds
    char iso[19] = {};     // its UTC text; the seconds are written in per use
    bool inRange = false;  // every second of the minute is a valid instant

    // The seconds of a text of this minute, or -1 when it is of another or needs the full parse.
    int Seconds(std::string_view t) const {
        if (!inRange || t.size() != raw.size() || t.size() < 20) return -1;
        const char a = t[18], b = t[19];
        if (a < '0' || a > '5' || b < '0' || b > '9') return -1;
        if (std::memcmp(t.data(), raw.data(), 18) != 0 ||
            std::memcmp(t.data() + 20, raw.data() + 20, t.size() - 20) != 0)
            return -1;
        return (a - '0') * 10 + (b - '0');
    }
    void Learn(std::string_view t, std::string_view utcIso, int64_t seconds) {
        inRange = false;
        if (t.size() < 20 || utcIso.size() != 19) return;
        const int ss = (t[18] - '0') * 10 + (t[19] - '0');
        raw.assign(t);
        base = seconds - ss;
        std::memcpy(iso, utcIso.data(), 19);
        inRange = Time::InRange(Time::Instant(std::chrono::seconds(base))) &&
                  Time::InRange(Time::Instant(std::chrono::seconds(base + 59)));
    }
};

void LowerFirst(Str& first, Str& last, const Str& t) {
    if (first.IsNull() || t.View() < first.View()) first = t;
    if (last.IsNull() || t.View() > last.View()) last = t;
}

// One line of a file, matched and hashed; the line loop starts its lookups from it.
struct Ahead {
    bool matched = false, get = false;
    std::string_view line;
    LineFields f;
    std::string_view ref, agent, path;
    uint64_t agentHash = 0, pathHash = 0, ipHash = 0, refHash = 0;
};

void Match(Ahead& a, std::string_view l) {
    a.line = l;
    a.matched = MatchLine(l, a.f);
    a.get = false;
    if (!a.matched) return;
    RefAndAgent(l, a.ref, a.agent);
    a.get = a.f.Method == "GET";
    if (!a.get) return;
    a.agentHash = HashText(a.agent);
    a.path = NormPathView(a.f.Target);
    a.pathHash = HashText(a.path);
    a.ipHash = HashText(a.f.Ip);
    if (!a.ref.empty()) a.refHash = HashText(a.ref);
}

// Consecutive lines of a file, matched, their bytes in one buffer that does not move while
// the batch is filled and read.
struct Batch {
    std::vector<char> text;
    std::vector<Ahead> lines;
};

// The lines of a block in small batches, in order, so that a line is still in the cache when
// it is read.
class LineFeed {
public:
    explicit LineFeed(std::unique_ptr<LineReader> reader) : reader_(std::move(reader)) {}

    // The next batch, or null after the last; the reader's failure is raised here.
    Batch* Next() {
        if (done_) return nullptr;
        Batch* b = Take();
        done_ = !Fill(*b);
        if (!b->lines.empty()) return b;
        Release(b);
        return nullptr;
    }
    // A batch whose lines have all been read.
    void Release(Batch* b) { free_.push_back(b); }

private:
    static constexpr size_t kLines = 32, kBytes = 16 << 10;  // the most lines and bytes of a batch

    Batch* Take() {
        if (free_.empty()) {
            pool_.push_back(std::make_unique<Batch>());
            return pool_.back().get();
        }
        Batch* b = free_.back();
        free_.pop_back();
        return b;
    }
    // Fills a batch with the next lines; false once the reader has no more.
    bool Fill(Batch& b) {
        b.lines.clear();
        size_t used = 0;
        for (;;) {
            if (!havePending_) {
                if (!reader_->Next(pending_)) return false;
                havePending_ = true;
            }
            const std::string_view line = pending_;
            if (b.lines.empty() && b.text.size() < std::max(kBytes, line.size()))
                b.text.resize(std::max(kBytes, line.size()));
            if (used + line.size() > b.text.size() || b.lines.size() == kLines) return true;
            if (!line.empty()) std::memcpy(b.text.data() + used, line.data(), line.size());
            Match(b.lines.emplace_back(), std::string_view(b.text.data() + used, line.size()));
            used += line.size();
            havePending_ = false;
        }
    }

    std::unique_ptr<LineReader> reader_;
    std::string_view pending_;  // a line read that did not fit the last batch
    bool havePending_ = false, done_ = false;
    std::vector<std::unique_ptr<Batch>> pool_;
    std::vector<Batch*> free_;
};

// The file a block belongs to: what every part of it carries.
struct LogFile {
    std::string host;
    std::string fileName;
};

// What a thread learns of agents and referrers, kept from one block it parses to the next:
// reading what one is costs the same in every block, a block holds few lines, and most lines
// carry one of a few agents and referrers. A referrer is read against its file's host. Few are
// kept, so that the threads' tables add little to a scan's memory.
struct Learned {
    static constexpr size_t kKeptAgents = 512, kKeptReferrers = 1024;  // the most kept after a block
    TextTable<AgentInfo> agents;
    TextTable<RefInfo> referrers;
    std::string referrersHost;  // the host the referrers were read for
    uint64_t block = 0;         // a number of the block being parsed, never 0
};

// Parses one block of a file's lines into a part of its own.
void ParseBlock(std::unique_ptr<ByteSource> text, bool atStart, const LogFile& file,
                const std::vector<Range>& answerRanges, const Settings& settings, Learned& learned,
                FilePart& part) {
    auto feed = std::make_unique<LineFeed>(std::make_unique<LineReader>(std::move(text), atStart));
    part.opened = true;
    part.host = file.host;
    part.fileName = file.fileName;

    const Str host(part.host);
    const std::string propertyHost = StripWww(part.host);
    const bool addressRules =
        !settings.OperatorIps.empty() || !settings.ToolingIps.empty() || !settings.ScannerPrefixes.empty();
    ScanResult& r = part.r;
    SiteMeta& meta = part.meta;
    Interner strings;
    AddrTable addrs;
    TextTable<Page> pages;
    KeyBatch keys;  // events never move while their lists grow
    TextTable<AgentInfo>& agents = learned.agents;
    TextTable<RefInfo>& referrers = learned.referrers;
    if (learned.referrersHost != part.host) {
        referrers.Clear();
        learned.referrersHost = part.host;
    }
    const uint64_t blockId = ++learned.block;
    std::string lastRaw;
    Str lastTime;
    int64_t lastSeconds = 0;  // lastTime in seconds, when it is not null
    bool haveLastRaw = false;
    // Each new time text gets a new number, so that work done once per time can be skipped.
    uint64_t timeId = 0, loweredId = 0, bucketTimeId = 0, bucketId = 0;
    uint32_t groupSerial = 0;  // the last number given to a page's swarm group
    Str bucket;
    int64_t bucketStart = 0;  // of bucket, when it is not null
    static const Str kPx("px");

    std::vector<Str> statuses(1000);  // by the three digits
    auto statusOf = [&](std::string_view status) -> const Str& {
        Str& s = statuses[(status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0')];
        if (!s) s = strings.Get(status);
        return s;
    };
    // Lines of one minute differ only in their seconds digits ("dd/MMM/yyyy:HH:mm:ss +zzzz"),
    // and an offset of whole minutes leaves the seconds as they are, so a time of the minute
    // last converted is that minute's UTC start plus its seconds.
    MinuteCache minute;
    auto timeOf = [&](std::string_view raw) -> const Str& {
        if (!haveLastRaw || raw != lastRaw) {
            lastRaw.assign(raw);
            haveLastRaw = true;
            if (const int ss = minute.Seconds(raw); ss >= 0) {
                lastSeconds = minute.base + ss;
                std::memcpy(minute.iso + 17, raw.data() + 18, 2);
                lastTime = Str(std::string_view(minute.iso, 19));
            } else {
                auto t = ToUtcIso(raw);
                lastTime = t ? Str(*t) : Str();
                if (t) {
                    lastSeconds = Time::ParseIso(*t)->time_since_epoch().count();
                    minute.Learn(raw, *t, lastSeconds);
                }
            }
            ++timeId;
        }
        return lastTime;
    };
    auto agentOf = [&](std::string_view agent, uint64_t h) -> AgentInfo& {
        bool fresh = false;
        AgentInfo* info = &agents.Get(agent, h, &fresh);
        if (fresh && agents.size() > kCacheCap) {
            agents.Clear();
            info = &agents.Get(agent, h);
        }
        if (fresh) {
            info->traits = AgentTraitsOf(agent);
            if (info->traits.Bot.Name) {
                info->bot = Str(info->traits.Bot.Name);
                info->kind = Str(info->traits.Bot.Kind);
                info->ingest = std::string_view(info->traits.Bot.Kind) == "ingest";
            }
            if (info->traits.ToolingReason) info->toolingReason = Str(*info->traits.ToolingReason);
        }
        if (info->block != blockId) {
            info->block = blockId;
            info->trail = nullptr;
            info->hit = nullptr;
        }
        return *info;
    };
    auto referrerOf = [&](std::string_view ref, uint64_t h) -> const RefInfo& {
        bool fresh = false;
        RefInfo* info = &referrers.Get(ref, h, &fresh);
        if (fresh && referrers.size() > kRefCap) {
            referrers.Clear();
            info = &referrers.Get(ref, h);
        }
        if (fresh) {
            if (auto e = RefEngine(ref)) {
                info->engine = Str(*e);
                info->arrivalTag = "ar:" + *e;
            }
            RenderSiteResult site = RenderSite(ref, part.host);
            if (site.Own) info->site = 1;
            if (site.Foreign) {
                info->site = 2;
                info->foreign = *site.Foreign;
            }
            info->page = pages.Get(NormPathView(ref)).path;
            info->google = Text::ContainsLowerNeedle(ref, "google");
        }
        return *info;
    };

    // Lines go through four steps, each a line behind the one before: their table slots
    // fetched (the line was matched and hashed when its batch was filled), then the entries
    // those slots name fetched, then what those entries point at, then read. Lookups in tables
    // far larger than the caches then wait for memory together rather than one after the other.
    auto ahead = [&](const Ahead& a) {
        if (!a.get) return;
        agents.Prefetch(a.agentHash);
        pages.Prefetch(a.pathHash);
        addrs.Prefetch(a.ipHash);
        if (!a.ref.empty()) referrers.Prefetch(a.refHash);
    };
    auto fetch = [&](const Ahead& a) {
        if (!a.get) return;
        agents.PrefetchEntry(a.agentHash);
        pages.PrefetchEntry(a.pathHash);
        if (!a.ref.empty()) referrers.PrefetchEntry(a.refHash);
    };
    // What the entries point at: texts whose counts an event will raise, a page's swarm group
    // and last status.
    auto fetchMore = [&](const Ahead& a) {
        if (!a.get) return;
        if (const Page* page = pages.Peek(a.path, a.pathHash)) {
            if (page->group) __builtin_prefetch(page->group);
            if (page->status) __builtin_prefetch(page->status);
        }
        if (const AddrEntry* addr = addrs.Find(a.f.Ip, a.ipHash)) __builtin_prefetch(addr->ip.View().data());
        if (!a.ref.empty())
            if (const RefInfo* ref = referrers.Peek(a.ref, a.refHash))
                __builtin_prefetch(ref->page.View().data());
    };
    auto read = [&](const Ahead& a) {
        if (!a.matched) return;
        ++r.Lines;
        ++meta.Lines;
        if (!a.get) return;
        const LineFields& f = a.f;
        const std::string_view ref = a.ref;
        const std::string_view pathView = a.path;

        AgentInfo& agent = agentOf(a.agent, a.agentHash);
        const bool crawler = agent.traits.Bot.Name != nullptr;
        if (crawler) {
            if (!agent.trail) agent.trail = &r.Trail[HostKey{host, agent.bot}];
            auto& trail = *agent.trail;
            if (trail.size() < kTrailCap) {
                const Str& t = timeOf(f.Time);
                if (t)
                    trail.push_back(
                        {Str(f.Target), std::chrono::sys_seconds(std::chrono::seconds(lastSeconds))});
            }
        }

        std::optional<std::string> addressReason;
        if (addressRules) addressReason = AddressExclusion(f.Ip, settings);
        if (addressReason || agent.toolingReason) {
            const std::string reason = addressReason ? *addressReason : agent.toolingReason.String();
            ++meta.Skipped;
            ++meta.Dropped[reason];
            return;
        }

        const Str& t = timeOf(f.Time);
        if (t && loweredId != timeId) {
            LowerFirst(r.First, r.Last, t);
            loweredId = timeId;
        }
        const TargetKind targetKind = KindOfTarget(f.Target);
        const bool asset = targetKind.Asset;
        Page* pageHere = nullptr;
        auto pageOf = [&]() -> Page& {
            if (!pageHere) pageHere = &pages.Get(pathView, a.pathHash);
            return *pageHere;
        };

        if (crawler) {
            if (!agent.hit) {
                auto [it, added] = part.crawlers.try_emplace(HostKey{host, agent.bot});
                agent.hit = &it.value();
                if (added) {
                    agent.hit->Host = host;
                    agent.hit->Bot = agent.bot;
                }
            }
            CrawlerHit& hit = *agent.hit;
            hit.Kind = agent.kind;
            ++hit.Hits;
            if (t) LowerFirst(hit.First, hit.Last, t);
            const char s0 = f.Status[0];
            if ((s0 == '4' || s0 == '5') && !asset) {
                const Str& path = pageOf().path;
                r.Errors.push_back({SmallStr(), host, path, agent.bot, statusOf(f.Status), t, s0 == '5'});
                keys.Defer(r.Errors.back().Key, host, f.Ip, f.Time, path, "err");
            }
            if (!asset && t) {
                Page& page = pageOf();
                bool fresh = false;
                if (!page.status) {
                    auto [st, added] = r.LastStatus.try_emplace(HostKey{host, page.path});
                    page.status = &st.value();
                    fresh = added;
                    if (!added)
                        page.statusAt = Time::ParseIso(page.status->Time.View())->time_since_epoch().count();
                }
                // Times of this form order as their texts do.
                if (fresh || lastSeconds > page.statusAt) {
                    *page.status = {statusOf(f.Status), t};
                    page.statusAt = lastSeconds;
                }
            }
        }

        if (f.Status != "200") return;

        AddrEntry* addr = nullptr;
        auto addrOf = [&]() -> AddrEntry& {
            if (!addr) addr = &addrs.Get(f.Ip, a.ipHash);
            return *addr;
        };
        if (asset) {
            addrOf().MarkAssets();
        } else if (!crawler && t) {
            if (bucketTimeId != timeId) {
                bucketTimeId = timeId;
                // Six-hour buckets of UTC start at multiples of 21,600 seconds from the epoch.
                int64_t start = lastSeconds - lastSeconds % 21600;
                if (lastSeconds % 21600 < 0) start -= 21600;
                if (!bucket || start != bucketStart) {
                    bucket = strings.Get(Time::FormatIso(Time::Instant(std::chrono::seconds(start))));
                    bucketStart = start;
                    ++bucketId;
                }
            }
            if (bucket) {
                Page& page = pageOf();
                if (page.bucketId != bucketId) {
                    page.group = &part.swarm[SwarmKey{host, bucket, page.path}];
                    page.bucketId = bucketId;
                    if (++groupSerial == 0) {
                        // The numbers wrapped: every address forgets its last group, and the
                        // other pages take theirs again, under new numbers.
                        addrs.ForEach([](AddrEntry& e) { e.lastGroup = 0; });
                        groupSerial = 1;
                        page.bucketId = ++bucketId;
                    }
                    page.groupSerial = groupSerial;
                }
                // An address that comes back to a group after another one gets a second entry;
                // those are merged when the file ends.
                auto& group = *page.group;
                AddrEntry& ad = addrOf();
                if (ad.lastGroup == page.groupSerial) {
                    ++group[ad.lastSlot].second;
                } else {
                    ad.lastGroup = page.groupSerial;
                    ad.lastSlot = static_cast<uint32_t>(group.size());
                    group.emplace_back(ad.ip, 1);
                }
            }
        }

        if (agent.ingest && !asset) {
            const Str& path = pageOf().path;
            r.Ingest.push_back({SmallStr(), host, path, agent.bot, t});
            keys.Defer(r.Ingest.back().Key, host, f.Ip, f.Time, path, agent.bot);
        }

        const RefInfo* refInfo = nullptr;
        if (!asset && !crawler && !ref.empty()) {
            refInfo = &referrerOf(ref, a.refHash);
            if (refInfo->engine) {
                const Str& path = pageOf().path;
                r.Arrivals.push_back({SmallStr(), host, path, refInfo->engine, t});
                keys.Defer(r.Arrivals.back().Key, host, f.Ip, f.Time, path,
                           std::string_view(refInfo->arrivalTag));
            }
        }

        const bool pixel = targetKind.Pixel;
        if (pixel || asset) {
            if (!pixel) {
                AddrEntry& ad = addrOf();
                if (ad.Aio() < 0) ad.SetAio(InNets(f.Ip, GoogleAioNets()));
                if (ad.Aio() || !agent.traits.Mozilla || agent.traits.BotWord) return;
            }
            if (ref.empty() || ref == "-") return;
            const RefInfo& info = refInfo ? *refInfo : referrerOf(ref, a.refHash);
            if (info.site == 1) {
                const Str& ip = addrOf().ip;
                r.Renders.push_back({SmallStr(), host, info.page, ip, t});
                if (pixel)
                    keys.Defer(r.Renders.back().Key, host, f.Ip, f.Time, kPx, info.page);
                else
                    keys.Defer(r.Renders.back().Key, host, f.Ip, f.Time, f.Target, info.page);
            } else if (info.site == 2) {
                ++meta.ExtRefs[info.foreign];
            }
            return;
        }

        if (NotAPage(pathView)) return;
        // Only an answer agent, or a referrer naming Google, can make a citation; the address
        // is read against the ranges only then.
        if (agent.traits.Answer == AnswerAgent::None &&
            !(refInfo ? refInfo->google : Text::ContainsLowerNeedle(ref, "google")))
            return;
        auto label = CitationLabel(agent.traits, f.Ip, ref, answerRanges);
        if (label) {
            const Str& path = pageOf().path;
            static const Str kTracking(Labels::NoteTracking);
            r.Cites.push_back({SmallStr(), host, path, Label(*label), addrOf().ip, t,
                               HasHandParams(f.Target) ? kTracking : Str()});
            keys.Defer(r.Cites.back().Key, host, f.Ip, f.Time, path, *label);
        }
    };

    // How many lines behind the matching each step runs.
    constexpr size_t kFetch = 1, kFetchMore = 2, kRead = 3;
    constexpr size_t kRing = 4;  // a power of two above kRead
    std::array<const Ahead*, kRing> ring{};
    std::array<Batch*, kRing> owner{};
    Batch* batch = nullptr;
    size_t inBatch = 0;
    bool more = true;
    size_t got = 0;  // lines taken from the feed
    for (size_t n = 0;; ++n) {
        if (more) {
            if (!batch || inBatch == batch->lines.size()) {
                batch = feed->Next();
                inBatch = 0;
            }
            if (batch) {
                ring[got % kRing] = &batch->lines[inBatch++];
                owner[got % kRing] = batch;
                ahead(*ring[got++ % kRing]);
            } else {
                more = false;
            }
        }
        if (n >= kFetch && n - kFetch < got) fetch(*ring[(n - kFetch) % kRing]);
        if (n >= kFetchMore && n - kFetchMore < got) fetchMore(*ring[(n - kFetchMore) % kRing]);
        if (n >= kRead && n - kRead < got) {
            const size_t at = (n - kRead) % kRing;
            read(*ring[at]);
            // Batches are read in order; one goes back once its last line is read.
            if (ring[at] == &owner[at]->lines.back()) feed->Release(owner[at]);
        }
        if (!more && n >= got + kRead - 1) break;
    }
    keys.Flush();
    // The lists are kept to the end of the scan: without the room their last blocks grew.
    r.Renders.Trim();
    r.Cites.Trim();
    r.Arrivals.Trim();
    r.Ingest.Trim();
    r.Errors.Trim();
    // What only the line loop needs goes first, so that the peak of a large file stays low.
    feed.reset();
    if (agents.size() > Learned::kKeptAgents) agents.Clear();
    if (referrers.size() > Learned::kKeptReferrers) referrers.Clear();
    // An address that fetched an asset of this host counts in no swarm of it, whatever the
    // other files hold, so the swarm pass need not see it.
    std::vector<uint64_t> hashes;
    for (auto it = part.swarm.begin(); it != part.swarm.end(); ++it) {
        auto& group = it.value();
        MergeSame(group);
        // The addresses' slots are fetched a few entries ahead of their reading.
        constexpr size_t kAhead = 8;
        hashes.resize(group.size());
        for (size_t i = 0; i < group.size(); ++i) {
            hashes[i] = HashText(group[i].first.View());
            if (i < kAhead) addrs.Prefetch(hashes[i]);
        }
        size_t kept = 0;
        for (size_t i = 0; i < group.size(); ++i) {
            if (i + kAhead < group.size()) addrs.Prefetch(hashes[i + kAhead]);
            if (addrs.Find(group[i].first.View(), hashes[i])->Assets()) continue;
            if (kept != i) group[kept] = std::move(group[i]);
            ++kept;
        }
        group.resize(kept);
        group.shrink_to_fit();
    }
    addrs.ForEach([&](const AddrEntry& a) {
        if (a.Assets()) part.assets.Add(a.ip, HashText(a.ip.View()));
    });
}

// The parts' swarm groups, as one: each group in order of first appearance, with the groups
// of the parts that have it, in order, still to be merged. The parts' groups are taken as the
// parts are folded; only their merging waits for the end.
struct Swarm {
    using Group = std::vector<std::pair<Str, int64_t>>;
    SwarmGroups groups;                       // the keys, and the merged groups at the end
    std::vector<std::vector<Group>> sources;  // by the group's place in `groups`

    // Takes a part's groups. Its map, left with its keys and emptied groups, goes with the rest
    // of the part, so that freeing it does not wait for the end of the scan.
    void Add(SwarmGroups& part) {
        for (auto it = part.begin(); it != part.end(); ++it) {
            const auto [at, fresh] = groups.try_emplace(it->first);
            if (fresh) sources.emplace_back();
            sources[static_cast<size_t>(at - groups.begin())].push_back(std::move(it.value()));
        }
    }
};

// A part is folded into the scan in lanes: each lane folds its own members of the parts, in the
// order of files and blocks, as if the part's lines followed those read before. Lanes touch
// disjoint members of the scan and of the parts, so they go on side by side, and folding is as
// slow as its slowest lane rather than as all of them together.
enum FoldLane : size_t { kMainLane, kStatusLane, kAssetLane, kSwarmLane, kLanes };

struct FoldInto {
    ScanResult* out = nullptr;
    tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash>* crawlers = nullptr;
    std::vector<std::pair<Str, AddrSet>>* assets = nullptr;  // per file: its host and its addresses
    Swarm* swarm = nullptr;
};

// Lines, Meta, events, trails, first and last, crawlers. The first part of a file brings the
// file's name.
void FoldMain(FilePart& part, bool firstOfFile, ScanResult& out,
              tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash>& crawlers) {
    ScanResult& r = part.r;
    out.Lines += r.Lines;
    SiteMeta& meta = out.Meta[part.host];
    if (firstOfFile) meta.Files.push_back(part.fileName);
    for (const auto& [k, v] : part.meta.ExtRefs) meta.ExtRefs[k] += v;
    for (const auto& [k, v] : part.meta.Dropped) meta.Dropped[k] += v;
    meta.Lines += part.meta.Lines;
    meta.Skipped += part.meta.Skipped;

    out.Renders.Splice(r.Renders);
    out.Cites.Splice(r.Cites);
    out.Arrivals.Splice(r.Arrivals);
    out.Ingest.Splice(r.Ingest);
    out.Errors.Splice(r.Errors);
    // Into an empty map a part moves whole (its lists are already within the trail cap); the
    // loops then see an empty part.
    if (out.Trail.empty()) std::swap(out.Trail, r.Trail);
    for (auto& [k, list] : r.Trail) {
        auto& into = out.Trail[k];
        for (auto& e : list) {
            if (into.size() >= kTrailCap) break;
            into.push_back(std::move(e));
        }
    }
    if (r.First) LowerFirst(out.First, out.Last, r.First);
    if (r.Last) LowerFirst(out.First, out.Last, r.Last);
    if (crawlers.empty()) std::swap(crawlers, part.crawlers);
    for (const auto& [k, hit] : part.crawlers) {
        auto [it, fresh] = crawlers.try_emplace(k, hit);
        if (fresh) continue;
        CrawlerHit& into = it.value();
        into.Kind = hit.Kind;
        into.Hits += hit.Hits;
        if (hit.First) LowerFirst(into.First, into.Last, hit.First);
        if (hit.Last) LowerFirst(into.First, into.Last, hit.Last);
    }
}

void FoldStatus(FilePart& part, ScanResult& out) {
    ScanResult& r = part.r;
    if (out.LastStatus.empty()) std::swap(out.LastStatus, r.LastStatus);
    for (const auto& [k, st] : r.LastStatus) {
        auto [it, fresh] = out.LastStatus.try_emplace(k, st);
        if (!fresh && st.Time.View() > it->second.Time.View()) it.value() = st;
    }
}

void FoldAssets(FilePart& part, bool firstOfFile, std::vector<std::pair<Str, AddrSet>>& assets) {
    if (part.assets.empty()) return;
    // The parts of one file share one set.
    if (!firstOfFile && !assets.empty() && assets.back().first.View() == part.host)
        assets.back().second.AddAll(part.assets);
    else
        assets.emplace_back(Str(part.host), std::move(part.assets));
}

void Fold(FoldLane lane, FilePart& part, bool firstOfFile, const FoldInto& into) {
    if (!part.opened) return;
    switch (lane) {
        case kMainLane:
            FoldMain(part, firstOfFile, *into.out, *into.crawlers);
            break;
        case kStatusLane:
            FoldStatus(part, *into.out);
            break;
        case kAssetLane:
            FoldAssets(part, firstOfFile, *into.assets);
            break;
        case kSwarmLane:
            into.swarm->Add(part.swarm);
            break;
        case kLanes:
            break;
    }
}

// Merges the groups of one swarm key, in the order of their parts, into `into` (empty at
// first): addresses in order of first appearance, the counts of each summed. One open table of
// positions, sized for them all, serves every part (a part's group holds an address once), and
// a part's group is freed once merged, so that freeing goes on side by side too.
void MergeGroups(Swarm::Group& into, std::vector<Swarm::Group>& parts, std::vector<uint32_t>& slots) {
    size_t total = 0, filled = 0;
    Swarm::Group* only = nullptr;
    for (Swarm::Group& part : parts)
        if (!part.empty()) {
            total += part.size();
            ++filled;
            only = &part;
        }
    if (filled <= 1) {
        if (only) into = std::move(*only);
        return;
    }
    constexpr uint32_t kNoSlot = UINT32_MAX;
    size_t size = 16;
    while (size < 2 * total) size *= 2;
    slots.assign(size, kNoSlot);
    const size_t mask = size - 1;
    for (Swarm::Group& part : parts) {
        for (auto& [ip, n] : part) {
            size_t i = HashText(ip.View()) & mask;
            while (slots[i] != kNoSlot && into[slots[i]].first.View() != ip.View()) i = (i + 1) & mask;
            if (slots[i] == kNoSlot) {
                slots[i] = static_cast<uint32_t>(into.size());
                into.emplace_back(std::move(ip), n);
            } else {
                into[slots[i]].second += n;
            }
        }
        Swarm::Group().swap(part);
    }
}

// The swarm rows of the parts' groups, as if the parts had been read one after the other. Groups
// are independent, so slices of them are worked on side by side: each group merged in the order
// of its parts, its row made and its memory freed at once, key and all; rows are joined in the
// groups' order and sorted as SwarmRows sorts them.
std::vector<ShadowHit> MergedSwarmRows(Swarm swarm, const DrewAssets& drew, const std::vector<Range>& answerRanges,
                                       size_t threads) {
    const size_t n = swarm.sources.size();
    threads = std::max<size_t>(1, std::min(threads, n / 1024 + 1));
    std::vector<std::vector<ShadowHit>> rows(threads);
    ForSlices(n, threads, [&](size_t t, size_t from, size_t to) {
        std::vector<uint32_t> slots;
        std::vector<int64_t> nets;
        ShadowHit row;
        for (size_t g = from; g < to; ++g) {
            auto it = swarm.groups.nth(g);
            Swarm::Group& merged = it.value();
            MergeGroups(merged, swarm.sources[g], slots);
            if (SwarmRow(it->first, merged, drew, answerRanges, nets, row)) rows[t].push_back(std::move(row));
            Swarm::Group().swap(merged);
            std::vector<Swarm::Group>().swap(swarm.sources[g]);
            // The map is not looked up again, and its entries are not const: letting their keys
            // go here spares the one thread that destroys the map a pass over shared texts.
            const_cast<SwarmKey&>(it->first) = SwarmKey();
        }
    });
    std::vector<ShadowHit> all = std::move(rows[0]);
    for (size_t t = 1; t < threads; ++t)
        all.insert(all.end(), std::make_move_iterator(rows[t].begin()), std::make_move_iterator(rows[t].end()));
    SortSwarmRows(all);
    return all;
}

std::atomic<size_t> gParallelism{0};
std::atomic<size_t> gBlockBytes{0};

// How many blocks hold their text at once (cut or inflated and not yet parsed and digested):
// enough to keep every thread parsing, within a bound on the bytes. Parsed parts wait for their
// fold without their text; `kPartsPerText` of them for each text may wait.
constexpr size_t kTextBytes = size_t(16) << 20;
constexpr size_t kPartsPerText = 4;

// Blocks small enough that every thread has two within the bound on texts, and no smaller
// than half a megabyte: each block costs a part of its own and a fold, so few threads read
// larger ones.
size_t BlockBytes(size_t workers) {
    constexpr size_t kSmallest = size_t(512) << 10, kLargest = size_t(4) << 20;
    return std::clamp(kTextBytes / (2 * (workers + 2)), kSmallest, kLargest);
}

size_t TextCap(size_t workers, size_t blockBytes) {
    return std::max<size_t>(3, std::min(workers + 2, kTextBytes / std::max<size_t>(1, blockBytes)));
}

// The text of a block: what is parsed, and what the log's digest goes on over.
struct BlockText {
    TextBytes text;                     // the block's bytes, once read
    std::unique_ptr<ByteSource> range;  // a plain file's block, still to be read into `text`
    uint64_t size = 0;                  // its size, as far as the file's size tells
    TextBytes whole;                    // the text the block stands for, when that is not `text`
    bool hasWhole = false;
    bool atStart = false;  // the block begins the file's text
    uint64_t at = 0;       // where it begins in the file's text

    // Reads a plain file's block: its size at once, then what the file has grown by since.
    void Fill() {
        if (!range) return;
        text.resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < text.size()) {
            const size_t n = range->Read(text.data() + got, text.size() - got);
            if (n == 0) break;
            got += n;
        }
        text.resize(got);
        if (got == size) {
            char more[64 << 10];
            for (size_t n; (n = range->Read(more, sizeof more)) > 0;) text.insert(text.end(), more, more + n);
        }
        range.reset();
    }
    const TextBytes& Digested() const { return hasWhole ? whole : text; }
};

// The blocks of a log, in order, from the end of its known part on. A compressed file is
// inflated here into blocks of text; a plain file is cut into ranges of itself, each read
// later on any thread. Each block's text is handed to the log's digest in order elsewhere.
class LogBlocks {
public:
    LogBlocks(const std::string& path, const std::string& fileName, size_t blockBytes, FedText& fed)
        : path_(path), fileName_(fileName), blockBytes_(blockBytes), fed_(fed) {
        gz_ = Text::EndsWithIgnoreCase(path, ".gz");
        Open();
    }
    // The checks of a compressed file's text, left to the reader of its blocks, in order: null
    // for a plain file. Known once the first block is read.
    std::shared_ptr<GzipChecks> Checks() const { return checks_; }
    // The next block; false after the last.
    bool Next(BlockText& block) {
        block.hasWhole = false;
        if (gz_) {
            bool more = inflated_->Next(block.text, block.atStart);
            if (read_ < fed_.KnownBytes()) {
                // Shorter than its known part a moment ago: read it whole.
                fed_.ReadWhole();
                Open();
                more = inflated_->Next(block.text, block.atStart);
            }
            if (more && !inflated_->Whole()) {
                inflated_->TakeWhole(block.whole);
                block.hasWhole = true;
            }
            block.at = textAt_;
            textAt_ += block.Digested().size();
            return more;
        }
        uint64_t begin = 0, end = 0;
        if (!ranges_->Next(begin, end)) return false;
        block.range = ranges_->Range(begin, end);
        if (end == FileRanges::kToEnd) {
            const uint64_t now = ranges_->Size();
            block.size = now > begin ? now - begin : 0;
        } else {
            block.size = end - begin;
        }
        block.atStart = begin == 0;
        block.at = begin;
        return true;
    }

private:
    // Counts the inflated bytes, to tell a text shorter than its known part.
    class Counting final : public ByteSource {
    public:
        Counting(std::unique_ptr<ByteSource> inner, uint64_t& read) : inner_(std::move(inner)), read_(read) {}
        size_t Read(char* buf, size_t cap) override {
            const size_t n = inner_->Read(buf, cap);
            read_ += n;
            return n;
        }

    private:
        std::unique_ptr<ByteSource> inner_;
        uint64_t& read_;
    };

    void Open() {
        const uint64_t start = fed_.KnownBytes();
        if (gz_) {
            read_ = 0;
            textAt_ = start;
            // The members' sums are left to the digest step, which reads the text in order anyway.
            checks_ = std::make_shared<GzipChecks>(fileName_, start);
            inflated_ = std::make_unique<LineBlocks>(
                std::make_unique<Counting>(GzipSource(OpenFileSource(path_), fileName_, checks_), read_),
                blockBytes_, start);
            return;
        }
        ranges_ = std::make_unique<FileRanges>(path_, blockBytes_, start);
        if (ranges_->Size() < start) {
            fed_.ReadWhole();
            ranges_ = std::make_unique<FileRanges>(path_, blockBytes_, 0);
        }
    }

    const std::string path_, fileName_;
    const size_t blockBytes_;
    FedText& fed_;
    bool gz_ = false;
    uint64_t read_ = 0;    // bytes of inflated text read
    uint64_t textAt_ = 0;  // where the next block begins in the text
    std::unique_ptr<LineBlocks> inflated_;
    std::shared_ptr<GzipChecks> checks_;
    std::unique_ptr<FileRanges> ranges_;
};

// Reads the logs of a scan on every core. A file's text is cut into blocks at line ends; one
// thread at a time cuts (and inflates) the next block of a file, any thread reads a block,
// digests its whole chunks and parses it into a part, one thread at a time takes a file's next
// block into its digest (the edges of its chunks and their digests, in order), and each fold
// lane takes the parts strictly in the order of files and blocks, so that the result is that
// of one thread reading every line in order. A block gives its text back once it is parsed and
// digested, and parts waiting for their fold are bounded, which bounds the memory a large file
// adds.
class BlockScan {
public:
    BlockScan(const std::vector<std::string>& paths, const std::vector<Range>& answerRanges,
              const Settings& settings, const KnownLogs& known, size_t workers, size_t blockBytes)
        : answerRanges_(answerRanges),
          settings_(settings),
          known_(known),
          blockBytes_(blockBytes),
          textCap_(TextCap(workers, blockBytes)),
          unitCap_(textCap_ * kPartsPerText),
          files_(paths.size()) {
        for (size_t i = 0; i < paths.size(); ++i) files_[i].path = paths[i];
    }

    // Runs the scan on the calling thread and `workers` - 1 more; the first failure in the
    // order of files and blocks is raised.
    void Run(size_t workers, const FoldInto& into) {
        into_ = into;
        stop_ = files_.empty();
        {
            std::vector<std::jthread> pool;
            for (size_t w = 1; w < workers; ++w) pool.emplace_back([this] { Work(); });
            Work();
        }
        if (error_) std::rethrow_exception(error_);
    }

private:
    struct Unit {
        size_t file = 0, index = 0;  // its file, and its place among the file's blocks
        bool first = false;          // the first block of its file
        bool taken = false, parsed = false;
        bool ready = false;  // read, with its whole chunks digested: the log's digest can go on over it
        bool digested = false;
        bool holdsText = false;  // counted among the texts held
        bool freeing = false;    // its part is being let go
        size_t lanes = 0;        // fold lanes it has gone through
        BlockText block;
        ChunkDigests chunks;
        FilePart part;
    };
    struct File {
        std::string path;
        std::optional<FedText> fed;  // its known part and the digest of its text
        std::shared_ptr<GzipChecks> checks;  // a compressed file's sums, taken with the digest
        int64_t lines = 0;           // lines of the line format read past the known part
        LogFile info;
        std::unique_ptr<LogBlocks> blocks;
        bool opened = false, busy = false, finished = false;
        bool digesting = false;  // a thread takes one of its blocks into the digest
        // Its host is found from its first lines on a thread of its own while the first blocks
        // are read; its blocks are parsed once it is known.
        enum class Host { kUnknown, kWanted, kFinding, kKnown } host = Host::kUnknown;
        std::exception_ptr hostError;
        size_t made = 0;                          // units made
        size_t popped = 0;                        // units let go, from the front
        size_t digestAt = 0, parseAt = 0;         // the first that may still be digested, taken
        std::deque<std::unique_ptr<Unit>> units;  // made and not yet let go, in order
        std::unique_ptr<Unit> nextUnit;           // made ahead by the thread that reads it
    };
    struct LaneAt {
        size_t file = 0;  // the file it folds
        size_t next = 0;  // the place of the next block it folds among that file's
        bool busy = false;
    };

    // Threads wake one another one at a time: a thread that takes a step wakes one more when
    // another step is free, and a thread done with a step looks for the next itself. Waking
    // every thread at each step had them queue for the lock, the reading thread among them.
    void Work() {
        Learned learned;
        std::unique_lock lock(m_);
        for (;;) {
            if (stop_) return;
            // Inflating a compressed file is the one step of it that no other thread can share.
            if (File* f = FileToRead()) {
                f->busy = true;
                WakeIfWork();
                // One block after another while the file may give more.
                do {
                    ReadBlock(*f, lock);
                    WakeIfWork();
                } while (!stop_ && MayRead(*f));
                f->busy = false;
                continue;
            }
            // A file's digest goes on over its blocks in order, one thread at a time, so first.
            if (Unit* u = UnitToDigest()) {
                File& f = files_[u->file];
                f.digesting = true;
                WakeIfWork();
                lock.unlock();
                std::exception_ptr error;
                try {
                    const TextBytes& text = u->block.Digested();
                    f.fed->Digest(text.data(), text.size(), u->chunks);
                    if (f.checks) f.checks->Update(text.data(), text.size());
                } catch (...) {
                    error = std::current_exception();  // the digest cannot go on: neither can the scan
                }
                lock.lock();
                f.digesting = false;
                if (error) {
                    Fail(*u, error);
                } else {
                    u->digested = true;
                    Settle(*u, lock);
                }
                continue;
            }
            if (FoldNext(lock)) continue;
            if (File* f = FileToSniff()) {
                f->host = File::Host::kFinding;
                WakeIfWork();
                lock.unlock();
                try {
                    f->info.host = DetectHost(f->path);
                } catch (...) {
                    f->hostError = std::current_exception();
                }
                lock.lock();
                f->host = File::Host::kKnown;
                continue;
            }
            if (Unit* u = UnitToParse()) {
                u->taken = true;
                WakeIfWork();
                lock.unlock();
                try {
                    if (files_[u->file].hostError) std::rethrow_exception(files_[u->file].hostError);
                    if (!u->ready) {
                        u->block.Fill();
                        const TextBytes& digested = u->block.Digested();
                        u->chunks.Take(digested.data(), digested.size(), u->block.at);
                        lock.lock();
                        u->ready = true;
                        WakeIfWork();  // its digest can go on
                        lock.unlock();
                    }
                    const TextBytes& text = u->block.text;
                    ParseBlock(MemorySource(std::string_view(text.data(), text.size())), u->block.atStart,
                               files_[u->file].info, answerRanges_, settings_, learned, u->part);
                } catch (...) {
                    u->part.error = std::current_exception();
                }
                lock.lock();
                if (!u->ready) u->ready = u->digested = true;  // unread: the scan ends at it
                u->parsed = true;
                Settle(*u, lock);
                continue;
            }
            cv_.wait(lock);
        }
    }

    // Folds the next part of a lane that is free and has one ready. False when none has.
    bool FoldNext(std::unique_lock<std::mutex>& lock) {
        for (size_t l = 0; l < kLanes; ++l) {
            LaneAt& at = lanes_[l];
            if (at.busy) continue;
            Unit* u = LaneUnit(l);
            if (!u) continue;
            at.busy = true;
            WakeIfWork();
            lock.unlock();
            std::exception_ptr error = u->part.error;
            if (!error) {
                try {
                    if (l == kMainLane) files_[u->file].lines += u->part.r.Lines;
                    Fold(static_cast<FoldLane>(l), u->part, u->first, into_);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            at.busy = false;
            ++at.next;
            if (error) {
                Fail(*u, error);
            } else {
                ++u->lanes;
                Settle(*u, lock);
            }
            return true;
        }
        if (stop_ || Finished()) {
            Stop();
            return true;
        }
        return false;
    }

    // Whether some step is free to be taken: a block to read, digest, fold or parse, or a host
    // to find.
    bool HasWork() {
        if (FileToRead() || UnitToDigest() || FileToSniff() || UnitToParse()) return true;
        for (size_t l = 0; l < kLanes; ++l)
            if (!lanes_[l].busy && LaneUnit(l)) return true;
        return false;
    }
    void WakeIfWork() {
        if (HasWork()) cv_.notify_one();
    }
    // Every thread wakes to leave.
    void Stop() {
        stop_ = true;
        cv_.notify_all();
    }

    // The part a lane folds next, once parsed; the lane moves on past files it has folded whole.
    // The main lane finishes each file's digest as it moves past it.
    Unit* LaneUnit(size_t lane) {
        LaneAt& at = lanes_[lane];
        while (at.file < files_.size()) {
            File& f = files_[at.file];
            if (at.next < f.made) {
                Unit& u = *f.units[at.next - f.popped];
                return u.parsed ? &u : nullptr;
            }
            if (!f.finished || f.busy) return nullptr;
            if (lane == kMainLane && !FinishFile(f)) return nullptr;
            ++at.file;
            at.next = 0;
        }
        return nullptr;
    }

    // What the scan remembers of a file, once every block of it is digested. False while some
    // is not.
    bool FinishFile(File& f) {
        if (!f.units.empty() && !f.units.back()->digested) return false;
        if (!f.fed) return true;
        try {
            if (f.checks) f.checks->Finish();
            if (f.opened && !error_) {
                into_.out->Known += f.fed->KnownLines();
                into_.out->Fed.push_back(f.fed->Finish(f.lines, f.info.host));
            }
        } catch (...) {
            // After every block of the file, before those of the next.
            FailAt({static_cast<size_t>(&f - files_.data()), f.made}, std::current_exception());
        }
        f.blocks.reset();
        f.checks.reset();
        f.fed.reset();
        return true;
    }

    bool Finished() const {
        if (inFlight_ > 0) return false;
        for (const LaneAt& at : lanes_)
            if (at.file < files_.size()) return false;
        return true;
    }

    // Keeps the failure of the earliest block, and stops the scan: nothing later in order can
    // change what is raised, and every lane stops at the first failing block it meets.
    void Fail(const Unit& u, std::exception_ptr error) { FailAt({u.file, u.index}, std::move(error)); }
    void FailAt(std::pair<size_t, size_t> at, std::exception_ptr error) {
        if (!error_ || at < errorAt_) {
            error_ = std::move(error);
            errorAt_ = at;
        }
        Stop();
    }

    // A block parsed and digested gives its text back; one through every lane is let go, its
    // part freed with the lock let go, so that no fold waits for it.
    void Settle(Unit& u, std::unique_lock<std::mutex>& lock) {
        if (!u.parsed || !u.digested) return;
        if (u.holdsText) {
            // Blocks' buffers are used again rather than mapped afresh.
            if (u.block.text.capacity() > 0 && spare_.size() < textCap_)
                spare_.push_back(std::move(u.block.text));
            u.block = BlockText();
            u.holdsText = false;
            --texts_;
        }
        if (u.lanes < kLanes || u.freeing) return;
        u.freeing = true;
        lock.unlock();
        u.part = FilePart();
        u.chunks = ChunkDigests();
        lock.lock();
        File& f = files_[u.file];
        u.freeing = false;
        u.lanes = kLanes + 1;  // let go
        while (!f.units.empty() && f.units.front()->lanes > kLanes) {
            f.units.pop_front();
            ++f.popped;
            --inFlight_;
        }
    }

    // The first file that a lane still folds; the files before it are done.
    size_t Front() const {
        size_t front = files_.size();
        for (const LaneAt& at : lanes_) front = std::min(front, at.file);
        return front;
    }

    // The earliest file that can give its next block. Blocks are read ahead only while few
    // hold their text and few parts wait; the front file counts only its own parts, so that it
    // always goes on.
    File* FileToRead() {
        for (size_t i = Front(); i < files_.size(); ++i) {
            File& f = files_[i];
            if (!f.busy && MayRead(f)) return &f;
        }
        return nullptr;
    }
    bool MayRead(const File& f) const {
        if (f.finished || texts_ >= textCap_) return false;
        return &f - files_.data() == static_cast<std::ptrdiff_t>(Front()) ? f.units.size() < unitCap_
                                                                          : inFlight_ < unitCap_;
    }

    // The next block of a file for its digest, once read, while no other thread digests it.
    // Both look from where they last found one: blocks are digested in order, and taken to be
    // parsed in order, so those before it are done.
    Unit* UnitToDigest() {
        for (size_t i = Front(); i < files_.size(); ++i) {
            File& f = files_[i];
            if (f.digesting) continue;
            for (f.digestAt = std::max(f.digestAt, f.popped); f.digestAt < f.made; ++f.digestAt) {
                Unit& u = *f.units[f.digestAt - f.popped];
                if (!u.digested) {
                    if (u.ready) return &u;
                    break;
                }
            }
        }
        return nullptr;
    }

    Unit* UnitToParse() {
        for (size_t i = Front(); i < files_.size(); ++i) {
            File& f = files_[i];
            if (f.host != File::Host::kKnown) continue;
            for (f.parseAt = std::max(f.parseAt, f.popped); f.parseAt < f.made; ++f.parseAt)
                if (Unit& u = *f.units[f.parseAt - f.popped]; !u.taken) return &u;
        }
        return nullptr;
    }

    File* FileToSniff() {
        for (size_t i = Front(); i < files_.size(); ++i)
            if (files_[i].host == File::Host::kWanted) return &files_[i];
        return nullptr;
    }

    // Opens the file when it is new, then reads its next block into a new unit. Called with
    // the file marked busy and the lock held, which it lets go while it reads.
    void ReadBlock(File& f, std::unique_lock<std::mutex>& lock) {
        std::unique_ptr<Unit> unit = f.nextUnit ? std::move(f.nextUnit) : std::make_unique<Unit>();
        if (!spare_.empty()) {
            unit->block.text = std::move(spare_.back());
            spare_.pop_back();
        }
        // Counted at once, so that threads reading other files keep to the bound.
        unit->holdsText = true;
        ++texts_;
        lock.unlock();
        bool more = true;
        try {
            if (!f.opened) {
                const size_t slash = f.path.find_last_of('/');
                f.info.fileName = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
                try {
                    f.fed.emplace(f.path, known_);
                    f.blocks = std::make_unique<LogBlocks>(f.path, f.info.fileName, blockBytes_, *f.fed);
                } catch (const OpenError&) {
                    // Left out without a message; it still counts among the log files.
                    lock.lock();
                    f.finished = true;
                    --texts_;
                    return;
                }
                f.opened = true;
            }
            more = f.blocks->Next(unit->block);
            if (f.made == 0) {
                f.checks = f.blocks->Checks();
                if (more) {
                    std::lock_guard hostLock(m_);
                    f.host = File::Host::kWanted;
                } else {
                    f.info.host = DetectHost(f.path);  // an empty file: at once
                    std::lock_guard hostLock(m_);
                    f.host = File::Host::kKnown;
                }
            }
            if (!more) {
                f.blocks.reset();
                if (f.made > 0) {
                    lock.lock();
                    f.finished = true;
                    --texts_;
                    return;
                }
                // An empty file still names its property.
                unit->part.opened = true;
                unit->part.host = f.info.host;
                unit->part.fileName = f.info.fileName;
                unit->parsed = unit->taken = unit->ready = unit->digested = true;
            }
        } catch (...) {
            unit->part.error = std::current_exception();
            unit->parsed = unit->taken = unit->ready = unit->digested = true;
            more = false;
            f.blocks.reset();
        }
        if (more) f.nextUnit = std::make_unique<Unit>();  // made here rather than under the lock
        lock.lock();
        unit->index = f.made;
        unit->first = f.made++ == 0;
        if (!more) f.finished = true;
        unit->file = static_cast<size_t>(&f - files_.data());
        Unit& made = *f.units.emplace_back(std::move(unit));
        ++inFlight_;
        Settle(made, lock);
    }

    const std::vector<Range>& answerRanges_;
    const Settings& settings_;
    const KnownLogs& known_;
    const size_t blockBytes_, textCap_, unitCap_;
    std::vector<File> files_;
    std::vector<TextBytes> spare_;  // buffers of blocks parsed
    std::mutex m_;
    std::condition_variable cv_;
    std::array<LaneAt, kLanes> lanes_{};
    size_t inFlight_ = 0;  // units made and not yet let go
    size_t texts_ = 0;     // units that hold their text
    bool stop_ = false;
    std::exception_ptr error_;
    std::pair<size_t, size_t> errorAt_{};  // the file and block of error_
    FoldInto into_;
};

}  // namespace

void SetParallelism(size_t threads) {
    gParallelism.store(threads);
}

void SetBlockBytes(size_t bytes) {
    gBlockBytes.store(bytes);
}

ScanResult ParseLogs(const std::vector<std::string>& paths, const std::vector<Range>& answerRanges,
                     const std::vector<FedLog>& knownLogs) {
    const auto settings = Settings::Current();
    const KnownLogs known(knownLogs);
    ScanResult out;
    tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash> crawlers;
    std::vector<std::pair<Str, AddrSet>> assets;  // per file: its host and its addresses
    Swarm swarm;                                  // the parts' groups, in order

    const size_t wanted = gParallelism.load();
    const size_t workers = wanted ? wanted : std::max(1u, std::thread::hardware_concurrency());
    const size_t block = gBlockBytes.load();
    if (!paths.empty()) {
        BlockScan scan(paths, answerRanges, *settings, known, workers, block ? block : BlockBytes(workers));
        scan.Run(workers, FoldInto{&out, &crawlers, &assets, &swarm});
    }

    // The swarm pass asks about few addresses: those of groups of ten or more.
    const DrewAssets drew = [&](const Str& host, const Str& ip) {
        for (const auto& [fileHost, set] : assets)
            if (fileHost == host && set.Contains(ip.View())) return true;
        return false;
    };
    out.Shadow = MergedSwarmRows(std::move(swarm), drew, answerRanges, workers);
    for (auto& [host, set] : assets) set.Clear(workers);
    assets.clear();
    out.Crawlers.reserve(crawlers.size());
    for (auto& [k, hit] : crawlers) out.Crawlers.push_back(hit);
    return out;
}

}  // namespace Tarrow::Core::Engine
