// The rows of the advanced options list: each holds a working copy of one
// setting, the value it has by default, the values it may take and the live
// setting it writes back to. Only Apply touches the live setting.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/text/atlstr.h"

class SettingsBase {
 public:
  SettingsBase(CString name, CString toolTip) : m_name(std::move(name)), m_toolTip(std::move(toolTip)) {}
  virtual ~SettingsBase() = default;
  SettingsBase(const SettingsBase&) = delete;
  SettingsBase& operator=(const SettingsBase&) = delete;

  virtual bool IsDefault() const = 0;
  virtual void ResetDefault() = 0;
  virtual void Apply() = 0;

  const CString& GetName() const { return m_name; }
  const CString& GetToolTip() const { return m_toolTip; }

 private:
  CString m_name;
  CString m_toolTip;
};

class SettingsBool : public SettingsBase {
 public:
  SettingsBool(CString name, CString toolTip, bool defaultValue, bool& live)
      : SettingsBase(std::move(name), std::move(toolTip)), m_default(defaultValue), m_value(live), m_live(live) {}

  bool IsDefault() const override { return m_value == m_default; }
  void ResetDefault() override { m_value = m_default; }
  void Apply() override { m_live = m_value; }

  bool GetValue() const { return m_value; }
  void SetValue(bool value) { m_value = value; }
  bool GetDefault() const { return m_default; }

 private:
  bool m_default;
  bool m_value;
  bool& m_live;
};

class SettingsInt : public SettingsBase {
 public:
  SettingsInt(CString name, CString toolTip, int defaultValue, int& live, std::pair<int, int> range)
      : SettingsBase(std::move(name), std::move(toolTip)),
        m_default(defaultValue),
        m_value(live),
        m_live(live),
        m_range(range) {}

  bool IsDefault() const override { return m_value == m_default; }
  void ResetDefault() override { m_value = m_default; }
  void Apply() override { m_live = m_value; }

  int GetValue() const { return m_value; }
  void SetValue(int value) { m_value = value; }
  int GetDefault() const { return m_default; }
  // Inclusive: minimum, maximum.
  std::pair<int, int> GetRange() const { return m_range; }

 private:
  int m_default;
  int m_value;
  int& m_live;
  std::pair<int, int> m_range;
};

// An int row whose values are the indexes of its item texts; its default is
// always the first item.
class SettingsCombo : public SettingsInt {
 public:
  SettingsCombo(CString name, CString toolTip, int& live, std::vector<CString>&& items)
      : SettingsInt(std::move(name), std::move(toolTip), 0, live, {0, static_cast<int>(items.size()) - 1}),
        m_items(std::move(items)) {
    items.clear();
  }

  const std::vector<CString>& GetList() const { return m_items; }

 private:
  std::vector<CString> m_items;
};

class SettingsCString : public SettingsBase {
 public:
  SettingsCString(CString name, CString toolTip, CString defaultValue, CString& live)
      : SettingsBase(std::move(name), std::move(toolTip)),
        m_default(std::move(defaultValue)),
        m_value(live),
        m_live(live) {}

  // Character by character, case counts.
  bool IsDefault() const override { return m_value == m_default; }
  void ResetDefault() override { m_value = m_default; }
  void Apply() override { m_live = m_value; }

  const CString& GetValue() const { return m_value; }
  void SetValue(const CString& value) { m_value = value; }
  const CString& GetDefault() const { return m_default; }

 private:
  CString m_default;
  CString m_value;
  CString& m_live;
};

// A secret the profile keeps sealed (a service's key): the row never holds
// or shows the stored text. What the user types is sealed by `seal` when
// applied; Default forgets the stored secret.
class SettingsSecret : public SettingsBase {
 public:
  using Sealer = std::function<CString(const CString&)>;
  SettingsSecret(CString name, CString toolTip, CString& live, Sealer seal)
      : SettingsBase(std::move(name), std::move(toolTip)),
        m_stored(!live.IsEmpty()),
        m_live(live),
        m_seal(std::move(seal)) {}

  bool IsDefault() const override { return m_typed.IsEmpty() && (m_forget || !m_stored); }
  void ResetDefault() override {
    m_typed.Empty();
    m_forget = true;
  }
  void Apply() override {
    if (!m_typed.IsEmpty()) {
      m_live = m_seal(m_typed);
      m_stored = !m_live.IsEmpty();
    } else if (m_forget) {
      m_live.Empty();
      m_stored = false;
    }
    m_typed.Empty();
    m_forget = false;
  }

  // A new secret typed; empty keeps what is stored.
  void SetTyped(const CString& typed) {
    m_typed = typed;
    if (!typed.IsEmpty()) m_forget = false;
  }
  // Whether a secret is stored or typed (shown masked).
  bool HasValue() const { return !IsDefault(); }

 private:
  bool m_stored;
  bool m_forget = false;
  CString m_typed;
  CString& m_live;
  Sealer m_seal;
};
