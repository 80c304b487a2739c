// The page around the editor: the footer's buttons and message line. Loaded before kopa.js,
// which reads Module. The buttons act only while the editor runs: before it started (a page
// that waits for another tab) and after it ended they are off and say why.
var Module = {
  print: function (text) { console.log(text); },
  printErr: function (text) {
    console.error(text);
    document.getElementById('message').textContent = text;
  },
};

(function () {
  var message = document.getElementById('message');
  var file = document.getElementById('file');
  var buttons = ['load', 'save', 'recover', 'help'].map(function (id) { return document.getElementById(id); });
  var recover = document.getElementById('recover');
  function say(text) { message.textContent = text; }
  function enable(on) {
    buttons.forEach(function (button) { button.disabled = !on; });
  }
  enable(false);
  // Buttons hand the keyboard back to the editor at once.
  function clicked(button, action) {
    button.addEventListener('click', function () {
      button.blur();
      var why = self.kopa ? kopa.notRunning() : 'KOPA is still loading';
      if (why) {
        say(why);
        return;
      }
      action();
    });
  }
  function reasonOf(error) { return error && error.message ? error.message : String(error); }

  clicked(document.getElementById('load'), function () { file.click(); });
  clicked(document.getElementById('help'), function () { kopa.help(); });
  clicked(document.getElementById('save'), function () {
    var result = kopa.saveToComputer();
    if (result.reason) say('cannot save ' + result.name + ' to this computer: ' + result.reason);
  });
  clicked(recover, function () {
    if (!kopa.recover()) say('cannot recover the unsaved work; the status line says why');
  });
  addEventListener('koparecoverable', function () { recover.hidden = kopa.recoverable === 0; });
  file.addEventListener('change', function () {
    var chosen = file.files[0];
    file.value = '';
    if (!chosen) return;
    var why = kopa.notRunning();
    if (why) {
      say(why);
      return;
    }
    // As n and q ask before unsaved changes go.
    if (kopa.modified() && !confirm('Load ' + chosen.name + '? All changes will be lost.')) {
      say(chosen.name + ' not loaded');
      return;
    }
    kopa.loadFromComputer(chosen).then(function (reason) {
      say(reason ? 'cannot load ' + chosen.name + ': ' + reason : chosen.name + ' loaded');
    }, function (error) {
      say('cannot load ' + chosen.name + ': ' + reasonOf(error));
    });
  });
  addEventListener('kopaready', function () {
    enable(true);
    say(kopa.storage ? 'Keys as on the desktop; sound starts with the first key.'
                     : 'Songs cannot be kept: ' + kopa.storageProblem);
  });
  addEventListener('kopawaiting', function () { say('KOPA is open in another tab or window; it starts here once that one is closed.'); });
  addEventListener('kopaended', function () {
    enable(false);
    say('KOPA has ended. Reload the page to start again.');
  });
  addEventListener('kopastartfailed', function () { say('No sound: this browser offers the page no audio output.'); });
})();
