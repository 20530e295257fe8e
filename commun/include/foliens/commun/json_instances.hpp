#pragma once
// nlohmann::json and the containers and parser parts it is made of, compiled
// once in commun (json_instances.cpp): a unit that includes this header calls
// those copies instead of instantiating and generating its own. The build
// puts it in the precompiled header of the tests, whose units use the JSON
// value the most.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef FOLIENS_JSON_INSTANCES
extern template class nlohmann::basic_json<>;
extern template class std::vector<nlohmann::json>;
extern template class std::map<std::string, nlohmann::json, std::less<>>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
extern template class nlohmann::detail::lexer<nlohmann::json,
                                              nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<nlohmann::json,
                                               nlohmann::detail::iterator_input_adapter<const char*>>;
#endif
