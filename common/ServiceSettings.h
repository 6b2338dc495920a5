#pragma once
// Service addresses and credentials: "service.ini" beside the program, overridden key by key by
// "service.ini" in the data folder. Sections and keys:
//   [Hosts]       SpeechHost AccountServer DebugLogHost StatsHost UpdateHost ToolboxHost
//                 SignInPages HelpPage ProductSite TokenService FeedbackPage
//                 SpeechApiHost (the first speech service) VendorSpeechHost StorageHost
//                 (the speech vendor's recognition and object storage)
//                 (full base URLs, no trailing /)
//                 TokenRealm (the store token service's realm header: a host name)
//   [Pages]       CustomerService   (the customer-service page's full address, with its key)
//   [Credentials] BasicUser BasicPassword AccountPassword StatsKey ResourcePassword
//                 StoreAppId StoreMchId StorePrivateKey InstallerPublicKey
//   [Network]     CaBundle   (PEM file of extra trusted CAs; relative to the file that names it)
// Secrets read from here are never logged.
#include <string>

std::wstring GetServiceSetting(const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue = L"");
