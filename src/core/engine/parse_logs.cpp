// Reading access logs into a ScanResult. Files are parsed concurrently, each into a part of
// its own, and the parts are folded strictly in path order, so the result is the same as
// reading the files one after the other.

#include "core/base/settings.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/engine/engine.h"
#include "core/engine/passes.h"
#include "core/engine/tables.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace Tarrow::Core::Engine {

std::string_view NormPathView(std::string_view target);

namespace {

constexpr size_t kTrailCap = 600;
constexpr size_t kCacheCap = 8192;  // distinct agents or referrers remembered per file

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
        Str(Labels::ChatGpt),    Str(Labels::ChatGptUnverified), Str(Labels::Perplexity),
        Str(Labels::PerplexitySpoof), Str(Labels::ClaudeUnverifiable), Str(Labels::DuckAssist),
        Str(Labels::GoogleAio)};
    for (const Str& s : labels)
        if (s == label) return s;
    static const Str none;
    return none;
}

struct AgentInfo {
    AgentTraits traits;
    Str bot, kind, toolingReason;
};

struct RefInfo {
    Str engine;          // answer engine of a chat referrer, or null
    int site = 0;        // 0: no page, 1: a page of the property, 2: a page of another site
    std::string foreign;
    Str page;            // the drawn page: NormPath of the referrer
};

struct FilePart {
    bool opened = false;
    std::exception_ptr error;
    std::string host;
    std::string fileName;
    SiteMeta meta;
    ScanResult r;  // events, trail, last status, first and last
    tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash> crawlers;
    std::unordered_map<HostKey, int64_t, HostKeyHash> assets;  // (host, address) -> asset fetches
    SwarmGroups swarm;
};

void LowerFirst(Str& first, Str& last, const Str& t) {
    if (first.IsNull() || t.View() < first.View()) first = t;
    if (last.IsNull() || t.View() > last.View()) last = t;
}

void ParseFile(const std::string& path, const std::vector<Range>& answerRanges, const Settings& settings,
               FilePart& part) {
    std::unique_ptr<LineReader> reader;
    try {
        reader = OpenText(path);
    } catch (const OpenError&) {
        return;  // left out without a message; it still counts among the log files
    }
    part.opened = true;
    part.host = DetectHost(path);
    const size_t slash = path.find_last_of('/');
    part.fileName = slash == std::string::npos ? path : path.substr(slash + 1);

    const Str host(part.host);
    const std::string propertyHost = StripWww(part.host);
    const bool addressRules =
        !settings.OperatorIps.empty() || !settings.ToolingIps.empty() || !settings.ScannerPrefixes.empty();
    ScanResult& r = part.r;
    SiteMeta& meta = part.meta;
    Interner strings;
    std::unordered_map<std::string, AgentInfo, StrHash, StrEq> agents;
    std::unordered_map<std::string, RefInfo, StrHash, StrEq> referrers;
    std::string lastRaw;
    Str lastTime;
    bool haveLastRaw = false;
    static const Str kPx("px");

    auto timeOf = [&](std::string_view raw) -> const Str& {
        if (!haveLastRaw || raw != lastRaw) {
            lastRaw.assign(raw);
            haveLastRaw = true;
            auto t = ToUtcIso(raw);
            lastTime = t ? Str(*t) : Str();
        }
        return lastTime;
    };
    auto agentOf = [&](std::string_view agent) -> const AgentInfo& {
        auto it = agents.find(agent);
        if (it != agents.end()) return it->second;
        if (agents.size() >= kCacheCap) agents.clear();
        AgentInfo info;
        info.traits = AgentTraitsOf(agent);
        if (info.traits.Bot.Name) {
            info.bot = Str(info.traits.Bot.Name);
            info.kind = Str(info.traits.Bot.Kind);
        }
        if (info.traits.ToolingReason) info.toolingReason = Str(*info.traits.ToolingReason);
        return agents.emplace(std::string(agent), std::move(info)).first->second;
    };
    auto referrerOf = [&](std::string_view ref) -> const RefInfo& {
        auto it = referrers.find(ref);
        if (it != referrers.end()) return it->second;
        if (referrers.size() >= kCacheCap) referrers.clear();
        RefInfo info;
        if (auto e = RefEngine(ref)) info.engine = Str(*e);
        RenderSiteResult site = RenderSite(ref, part.host);
        if (site.Own) info.site = 1;
        if (site.Foreign) {
            info.site = 2;
            info.foreign = *site.Foreign;
        }
        info.page = strings.Get(NormPathView(ref));
        return referrers.emplace(std::string(ref), std::move(info)).first->second;
    };

    LineFields f;
    std::string_view line, ref, agentText;
    while (reader->Next(line)) {
        if (!MatchLine(line, f)) continue;
        ++r.Lines;
        ++meta.Lines;
        RefAndAgent(line, ref, agentText);
        if (f.Method != "GET") continue;

        const AgentInfo& agent = agentOf(agentText);
        const bool crawler = agent.traits.Bot.Name != nullptr;
        if (crawler) {
            auto& trail = r.Trail[HostKey{host, agent.bot}];
            if (trail.size() < kTrailCap) {
                const Str& t = timeOf(f.Time);
                if (t) trail.push_back({Str(f.Target), *Time::ParseIso(t.View())});
            }
        }

        std::optional<std::string> addressReason;
        if (addressRules) addressReason = AddressExclusion(f.Ip, settings);
        if (addressReason || agent.toolingReason) {
            const std::string reason = addressReason ? *addressReason : agent.toolingReason.String();
            ++meta.Skipped;
            ++meta.Dropped[reason];
            continue;
        }

        const Str t = timeOf(f.Time);
        if (t) LowerFirst(r.First, r.Last, t);
        const std::string_view pathView = NormPathView(f.Target);
        const bool asset = IsAsset(f.Target);

        if (crawler) {
            auto [it, added] = part.crawlers.try_emplace(HostKey{host, agent.bot});
            CrawlerHit& hit = it.value();
            if (added) {
                hit.Host = host;
                hit.Bot = agent.bot;
            }
            hit.Kind = agent.kind;
            ++hit.Hits;
            if (t) LowerFirst(hit.First, hit.Last, t);
            const char s0 = f.Status[0];
            if ((s0 == '4' || s0 == '5') && !asset) {
                const Str path = strings.Get(pathView);
                r.Errors.push_back({Str(Key(host, f.Ip, f.Time, path, "err")), host, path, agent.bot,
                                    strings.Get(f.Status), t, s0 == '5'});
            }
            if (!asset && t) {
                auto [st, fresh] = r.LastStatus.try_emplace(HostKey{host, strings.Get(pathView)});
                if (fresh || t.View() > st->second.Time.View()) st.value() = {strings.Get(f.Status), t};
            }
        }

        if (f.Status != "200") continue;

        if (asset) {
            ++part.assets[HostKey{host, strings.Get(f.Ip)}];
        } else if (!crawler && t) {
            if (auto b = Bucket6(t.View())) {
                auto& group = part.swarm[SwarmKey{host, strings.Get(*b), strings.Get(pathView)}];
                ++group[strings.Get(f.Ip)];
            }
        }

        if (agent.traits.Bot.Kind && std::string_view(agent.traits.Bot.Kind) == "ingest" && !asset) {
            const Str path = strings.Get(pathView);
            r.Ingest.push_back({Str(Key(host, f.Ip, f.Time, path, agent.bot)), host, path, agent.bot, t});
        }

        const RefInfo* refInfo = nullptr;
        if (!asset && !crawler && !ref.empty()) {
            refInfo = &referrerOf(ref);
            if (refInfo->engine) {
                const Str path = strings.Get(pathView);
                r.Arrivals.push_back({Str(Key(host, f.Ip, f.Time, path, "ar:" + refInfo->engine.String())), host,
                                      path, refInfo->engine, t});
            }
        }

        const bool pixel = IsPixel(f.Target);
        if (pixel || asset) {
            if (!pixel) {
                if (InNets(f.Ip, GoogleAioNets()) || !agent.traits.Mozilla || agent.traits.BotWord) continue;
            }
            if (ref.empty() || ref == "-") continue;
            const RefInfo& info = refInfo ? *refInfo : referrerOf(ref);
            if (info.site == 1) {
                const Str ip = strings.Get(f.Ip);
                const std::string key = pixel ? Key(host, f.Ip, f.Time, kPx, info.page)
                                              : Key(host, f.Ip, f.Time, f.Target, info.page);
                r.Renders.push_back({Str(key), host, info.page, ip, t});
            } else if (info.site == 2) {
                ++meta.ExtRefs[info.foreign];
            }
            continue;
        }

        if (NotAPage(pathView)) continue;
        auto label = CitationLabel(agent.traits, f.Ip, ref, answerRanges);
        if (label) {
            const Str path = strings.Get(pathView);
            static const Str kTracking(Labels::NoteTracking);
            r.Cites.push_back({Str(Key(host, f.Ip, f.Time, path, *label)), host, path, Label(*label),
                               strings.Get(f.Ip), t, HasHandParams(f.Target) ? kTracking : Str()});
        }
    }
}

template <typename T>
void Append(std::deque<T>& into, std::deque<T>& from) {
    if (into.empty()) {
        into.swap(from);
        return;
    }
    while (!from.empty()) {
        into.push_back(std::move(from.front()));
        from.pop_front();
    }
}

// Folds one file's part into the scan, as if its lines followed those read before.
void Fold(FilePart& part, ScanResult& out, tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash>& crawlers,
          std::unordered_map<HostKey, int64_t, HostKeyHash>& assets, SwarmGroups& swarm) {
    if (!part.opened) return;
    ScanResult& r = part.r;
    out.Lines += r.Lines;
    SiteMeta& meta = out.Meta[part.host];
    meta.Files.push_back(part.fileName);
    for (const auto& [k, v] : part.meta.ExtRefs) meta.ExtRefs[k] += v;
    for (const auto& [k, v] : part.meta.Dropped) meta.Dropped[k] += v;
    meta.Lines += part.meta.Lines;
    meta.Skipped += part.meta.Skipped;

    Append(out.Cites, r.Cites);
    Append(out.Renders, r.Renders);
    Append(out.Arrivals, r.Arrivals);
    Append(out.Ingest, r.Ingest);
    Append(out.Errors, r.Errors);
    for (auto& [k, list] : r.Trail) {
        auto& into = out.Trail[k];
        for (auto& e : list) {
            if (into.size() >= kTrailCap) break;
            into.push_back(std::move(e));
        }
    }
    for (const auto& [k, st] : r.LastStatus) {
        auto [it, fresh] = out.LastStatus.try_emplace(k, st);
        if (!fresh && st.Time.View() > it->second.Time.View()) it.value() = st;
    }
    if (r.First) LowerFirst(out.First, out.Last, r.First);
    if (r.Last) LowerFirst(out.First, out.Last, r.Last);
    for (const auto& [k, hit] : part.crawlers) {
        auto [it, fresh] = crawlers.try_emplace(k, hit);
        if (fresh) continue;
        CrawlerHit& into = it.value();
        into.Kind = hit.Kind;
        into.Hits += hit.Hits;
        if (hit.First) LowerFirst(into.First, into.Last, hit.First);
        if (hit.Last) LowerFirst(into.First, into.Last, hit.Last);
    }
    for (const auto& [k, n] : part.assets) assets[k] += n;
    for (auto& [k, group] : part.swarm) {
        auto& into = swarm[k];
        for (const auto& [ip, n] : group) into[ip] += n;
    }
    part = FilePart();
}

std::atomic<size_t> gParallelism{0};

}  // namespace

void SetParallelism(size_t threads) { gParallelism.store(threads); }

ScanResult ParseLogs(const std::vector<std::string>& paths, const std::vector<Range>& answerRanges) {
    const auto settings = Settings::Current();
    ScanResult out;
    tsl::ordered_map<HostKey, CrawlerHit, HostKeyHash> crawlers;
    std::unordered_map<HostKey, int64_t, HostKeyHash> assets;
    SwarmGroups swarm;

    const size_t n = paths.size();
    const size_t wanted = gParallelism.load();
    const size_t workers =
        std::min<size_t>(n, wanted ? wanted : std::max(1u, std::thread::hardware_concurrency()));
    std::vector<FilePart> parts(n);
    std::vector<char> done(n, 0);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    // Files after the first failing one need not be read; earlier ones still are, since one
    // of them may fail too and the first failure in path order is the one reported.
    std::atomic<size_t> failedAt{SIZE_MAX};
    auto parseOne = [&](size_t i) {
        if (i < failedAt.load()) {
            try {
                ParseFile(paths[i], answerRanges, *settings, parts[i]);
            } catch (...) {
                parts[i].error = std::current_exception();
                size_t cur = failedAt.load();
                while (i < cur && !failedAt.compare_exchange_weak(cur, i)) {}
            }
        }
    };

    auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= n) return;
            parseOne(i);
            std::lock_guard lock(m);
            done[i] = 1;
            cv.notify_all();
        }
    };

    std::vector<std::jthread> pool;
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    std::exception_ptr error;
    if (workers > 0) {
        // The calling thread parses too; it folds whenever the next part in order is ready.
        size_t folded = 0;
        auto foldReady = [&] {
            for (;;) {
                {
                    std::unique_lock lock(m);
                    if (folded >= n || !done[folded]) return;
                }
                if (parts[folded].error && !error) error = parts[folded].error;
                if (!error) Fold(parts[folded], out, crawlers, assets, swarm);
                ++folded;
            }
        };
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= n) break;
            parseOne(i);
            {
                std::lock_guard lock(m);
                done[i] = 1;
            }
            foldReady();
        }
        while (folded < n) {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return done[folded] != 0; });
            }
            foldReady();
        }
    }
    pool.clear();
    if (error) std::rethrow_exception(error);

    out.Shadow = SwarmRows(swarm, assets, answerRanges);
    out.Crawlers.reserve(crawlers.size());
    for (auto& [k, hit] : crawlers) out.Crawlers.push_back(hit);
    return out;
}

}  // namespace Tarrow::Core::Engine
