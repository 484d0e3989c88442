#pragma once
// The engine's tables and the per-agent facts that the line loop caches, shared by the
// engine's own files only.

#include "core/base/settings.h"
#include "core/engine/engine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Engine {

namespace Tables {
struct Token {
    const char* Text;
    const char* Name;
};
struct ChatReferrer {
    const char* Fragment;  // lower case, as it stands inside a referrer
    const char* Engine;
};
const std::vector<Token>& AnswerAgents();
const std::vector<Token>& IngestBots();
const std::vector<Token>& SearchBots();
const std::vector<std::string_view>& BotWords();
const std::vector<std::string_view>& ToolingAgents();
const std::vector<ChatReferrer>& ChatReferrers();
const std::vector<std::string_view>& TrackingParams();
const std::vector<std::string_view>& NotPages();
}  // namespace Tables

enum class AnswerAgent { None, ChatGpt, Perplexity, Claude, DuckAssist };

// Everything the classifiers need to know about one agent text; agents repeat heavily in a
// log, so the line loop computes this once per distinct agent.
struct AgentTraits {
    BotClass Bot;
    bool CrawlerToken = false;  // names a search or ingest crawler: never a citation
    AnswerAgent Answer = AnswerAgent::None;
    std::optional<std::string> ToolingReason;
    bool Mozilla = false;  // begins with "Mozilla"
    bool BotWord = false;  // holds a word that marks automated agents
};

AgentTraits AgentTraitsOf(std::string_view agent);
std::optional<std::string> CitationLabel(const AgentTraits& agent, std::string_view ip,
                                         std::string_view referrer, const std::vector<Range>& answerRanges);
std::optional<std::string> AddressExclusion(std::string_view ip, const Settings& settings);

}  // namespace Tarrow::Core::Engine
