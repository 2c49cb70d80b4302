"use strict";
// Shared by the controls and player pages. Every change goes to the player as
// a form posted with the page's token.
var qmvToken = "";

function postCommand(id, extraName, extraValue) {
  var form = new URLSearchParams();
  form.append("token", qmvToken);
  form.append("[wmcname]", String(id));
  if (extraName) form.append(extraName, String(extraValue));
  return fetch("[commandpath]", { method: "POST", body: form, credentials: "same-origin" });
}

function pad2(n) { return (n < 10 ? "0" : "") + n; }
function timeText(ms) {
  var s = Math.round(ms / 1000);
  return pad2(Math.floor(s / 3600)) + ":" + pad2(Math.floor(s / 60) % 60) + ":" + pad2(s % 60);
}

// Controls page.
var ctl = { position: 0, duration: 0, state: -1, rate: 1, reload: 0 };
function controlsInit(file, position, duration, state, rate, reload, volume, muted) {
  ctl.position = position; ctl.duration = duration; ctl.state = state; ctl.rate = rate; ctl.reload = reload;
  var forms = document.forms;
  for (var i = 0; i < forms.length; i++) {
    var t = forms[i].elements.namedItem("token");
    if (t) qmvToken = t.value;
  }
  var slider = document.getElementById("slider");
  if (slider && duration > 0) {
    slider.value = Math.round(position * 1000 / duration);
    slider.addEventListener("change", function () {
      document.getElementById("pos").value = timeText(slider.value * duration / 1000);
    });
  }
  var m = document.getElementById("muted");
  if (m) m.textContent = muted ? "(muted)" : "";
  var box = document.getElementById("reload");
  if (box) {
    setInterval(function () {
      if (!box.checked) return;
      if (ctl.state === 2) ctl.position += 1000 * ctl.rate;
      var time = document.getElementById("time");
      if (time) time.textContent = timeText(ctl.position);
      if (ctl.duration > 0 && ctl.position > ctl.duration) location.reload();
    }, 1000);
  }
}

// Player page.
var snapshotCount = 0;
function onLoadSnapshot() {
  setTimeout(function () {
    var img = document.getElementById("snapshot");
    if (img) img.src = "snapshot.jpg?" + (++snapshotCount);
  }, 500);
}
function onAbortErrorSnapshot() {
  setTimeout(function () {
    var img = document.getElementById("snapshot");
    if (img) img.src = "snapshot.jpg?" + (++snapshotCount);
  }, 5000);
}

function OnStatus(title, status, pos, posText, dur, durText, muted, volume) {
  document.getElementById("title").textContent = title;
  document.getElementById("status").textContent = status;
  document.getElementById("time").textContent = posText + " / " + durText;
  var grip = document.getElementById("seekgrip");
  if (grip) grip.style.marginLeft = (dur > 0 ? Math.min(100, 100 * pos / dur) : 0) + "%";
  var vol = document.getElementById("volumegrip");
  if (vol) vol.style.marginLeft = volume + "%";
  document.getElementById("mute").className = muted ? "muted" : "";
}

function pollStatus() {
  fetch("status.html", { credentials: "same-origin" }).then(function (r) { return r.text(); }).then(function (text) {
    if (text.charAt(0) === "<") { alert(text); return; }
    // The answer is one call whose arguments are JSON values.
    var m = /^OnStatus\(([\s\S]*)\)$/.exec(text);
    if (m) OnStatus.apply(null, JSON.parse("[" + m[1] + "]"));
  }).catch(function () {}).finally(function () { setTimeout(pollStatus, 500); });
}

function playerInit(token) {
  qmvToken = token;
  var items = document.querySelectorAll("[data-command]");
  for (var i = 0; i < items.length; i++) {
    items[i].addEventListener("click", function (e) { postCommand(this.getAttribute("data-command")); });
  }
  document.getElementById("seek").addEventListener("click", function (e) {
    var r = this.getBoundingClientRect();
    postCommand("[setposcommand]", "percent", Math.round(100 * (e.clientX - r.left) / r.width));
  });
  document.getElementById("volume").addEventListener("click", function (e) {
    var r = this.getBoundingClientRect();
    postCommand("[setvolumecommand]", "volume", Math.round(100 * (e.clientX - r.left) / r.width));
  });
  pollStatus();
}
