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

// The page's own interface beside window.kopa (links, pad), for its controls and for tests.
var kopaPage = {};

(function () {
  var message = document.getElementById('message');
  var file = document.getElementById('file');
  var buttons = ['load', 'save', 'link', 'recover', 'help'].map(function (id) { return document.getElementById(id); });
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
  // Songs as links: the .ptf bytes as a raw deflate stream, base64url, after `#song=`, and the
  // sound fingerprint after `&sound=`. Nothing goes to a server: the part after # never leaves
  // the browser. The page's own links come from the browser's compressor; any valid deflate
  // stream opens (kopa-cli link writes stored blocks).
  function base64Url(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64Url(text) {
    var binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function through(stream, bytes) {
    return new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer()
      .then(function (buffer) { return new Uint8Array(buffer); });
  }
  function linkOf(hash) {
    var fields = new URLSearchParams(hash.replace(/^#/, ''));
    return fields.has('song') ? { song: fields.get('song'), sound: fields.get('sound') || '' } : null;
  }
  // What the last link opened here showed: { name, made (its fingerprint), here, same }.
  kopaPage.opened = null;
  kopaPage.copyLink = function () {
    var bytes = kopa.song();
    var sound = kopa.soundDigest();
    return through(new CompressionStream('deflate-raw'), bytes).then(function (packed) {
      var link = location.href.replace(/#.*$/, '') + '#song=' + base64Url(packed) + '&sound=' + sound;
      // The address shows the link without opening it again.
      history.replaceState(null, '', link);
      kopaPage.lastLink = link;
      var copied = navigator.clipboard ? navigator.clipboard.writeText(link) : Promise.reject();
      return copied.then(function () { say('Link copied: it holds the whole song (also in the address bar).'); },
                         function () { say('The song\'s link is in the address bar: copy it from there.'); });
    }, function (error) { say('cannot make the link: ' + reasonOf(error)); });
  };
  // Opens the song of a link as the l key would (asking first before unsaved changes go), then
  // renders it and says whether it sounds exactly as where the link was made.
  kopaPage.openLink = function (hash) {
    var link = linkOf(hash);
    if (!link) return Promise.resolve();
    // The song is in the editor now: a reload must not load the link over later work.
    history.replaceState(null, '', location.href.replace(/#.*$/, ''));
    var bytes;
    try {
      bytes = fromBase64Url(link.song);
    } catch (error) {
      say('cannot open the link: it is cut short or changed');
      return Promise.resolve();
    }
    return through(new DecompressionStream('deflate-raw'), bytes).then(function (song) {
      var name = kopa.songFileName(song);
      if (kopa.modified() && !confirm('Open ' + name + ' from the link? All changes will be lost.')) {
        say(name + ' from the link not opened');
        return;
      }
      return kopa.loadFromComputer(new File([song], name)).then(function (reason) {
        if (reason) {
          say('cannot open the link: ' + reason);
          return;
        }
        var here = kopa.soundDigest();
        var same = link.sound !== '' && here === link.sound;
        kopaPage.opened = { name: name, made: link.sound, here: here, same: same };
        say(name + ' opened from the link: ' +
            (!link.sound ? 'the link holds no sound fingerprint.'
             : same ? 'it sounds exactly as where it was made.'
             : 'it does not sound as where it was made (' + here + ' here, ' + link.sound + ' there).'));
      });
    }, function () { say('cannot open the link: it is cut short or changed'); });
  };
  clicked(document.getElementById('link'), function () { kopaPage.copyLink(); });
  addEventListener('hashchange', function () {
    if (!kopa.notRunning()) kopaPage.openLink(location.hash);
  });

  // The on-screen pad: the thirteen notes of the current octave (C to the next C), the drums and
  // the commands, each as the editor's own input: a note as a note, a command as its key does.
  var NOTE_NAMES = ['C', 'C sharp', 'D', 'D sharp', 'E', 'F', 'F sharp', 'G', 'G sharp', 'A',
                    'A sharp', 'B'];
  var NOTE_LABELS = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];
  kopaPage.noteName = function (note) { return NOTE_NAMES[note % 12] + ' ' + Math.floor(note / 12); };
  var PAD_ROWS = [
    [['drum-bass', 'BD', 'Bass drum'], ['drum-snare', 'SD', 'Snare drum'],
     ['drum-hihat', 'HH', 'Hi-hat'], ['drum-clap', 'CP', 'Clap'], ['note-off', 'Off', 'Note off'],
     ['octave-down', 'Oct −', 'Octave down'], ['octave-up', 'Oct +', 'Octave up']],
    [['play-measure', '▶ M', 'Play measure'], ['play-song', '▶ Song', 'Play song'],
     ['stop', '■', 'Stop'], ['loop-measure', 'Loop', 'Loop measure'], ['undo', 'Undo', 'Undo'],
     ['redo', 'Redo', 'Redo'], ['save', 'Save', 'Save'], ['export', 'Export', 'Export'],
     ['help', '?', 'Help']],
  ];
  var pad = document.getElementById('pad');
  var padSwitch = document.getElementById('padswitch');
  buttons.push(padSwitch);
  var noteButtons = [];
  var shownOctave = -1;
  function padButton(row, label, name, act) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.setAttribute('aria-label', name);
    button.addEventListener('click', function () {
      var why = self.kopa ? kopa.notRunning() : 'KOPA is still loading';
      if (why) return say(why);
      act();
      showOctave();
    });
    row.appendChild(button);
    return button;
  }
  function showOctave() {
    var octave = self.kopa && kopa.ready ? kopa.cursor().octave : 3;
    if (octave === shownOctave) return;
    shownOctave = octave;
    noteButtons.forEach(function (button, i) {
      var note = octave * 12 + i;
      button.textContent = NOTE_LABELS[i % 12] + Math.floor(note / 12);
      button.setAttribute('aria-label', kopaPage.noteName(note));
      button.disabled = note > 84;
    });
  }
  (function () {
    var notes = document.createElement('div');
    notes.setAttribute('role', 'group');
    notes.setAttribute('aria-label', 'Notes');
    pad.appendChild(notes);
    for (var i = 0; i <= 12; ++i) {
      (function (i) {
        var button = padButton(notes, '', '', function () { _kopa_web_pad_note(shownOctave * 12 + i); });
        if (NOTE_LABELS[i % 12].length > 1) button.className = 'sharp';
        noteButtons.push(button);
      })(i);
    }
    PAD_ROWS.forEach(function (items, r) {
      var row = document.createElement('div');
      row.setAttribute('role', 'group');
      row.setAttribute('aria-label', r === 0 ? 'Drums and octave' : 'Commands');
      pad.appendChild(row);
      items.forEach(function (item) {
        padButton(row, item[1], item[2], function () { kopa.padAction(item[0]); });
      });
    });
    showOctave();
  })();
  kopaPage.showPad = function (on) {
    pad.hidden = !on;
    padSwitch.textContent = on ? 'Hide pad' : 'Show pad';
    padSwitch.setAttribute('aria-expanded', String(on));
    fitCanvas();
  };
  padSwitch.addEventListener('click', function () { kopaPage.showPad(pad.hidden); });
  // Keys and clicks on the canvas change the octave too.
  addEventListener('keyup', showOctave);
  addEventListener('pointerup', showOctave);

  // Whole-number scale factors in device pixels where one fills most of the room (even, sharp
  // strokes), the best fit with the frame's shape otherwise.
  var canvas = document.getElementById('screen');
  function fitCanvas() {
    var phone = matchMedia('(max-width: 700px), (pointer: coarse)').matches;
    var footer = document.querySelector('footer').offsetHeight;
    var width = document.documentElement.clientWidth;
    var room = { width: width, height: innerHeight - footer - (pad.hidden || phone ? 0 : pad.offsetHeight) };
    var best = phone ? width / 640 : Math.max(Math.min(room.width / 640, room.height / 400), 0.1);
    var ratio = devicePixelRatio || 1;
    var whole = Math.floor(best * ratio);
    var scale = whole >= 1 && whole / ratio >= best * 0.8 ? whole / ratio : best;
    canvas.style.width = 640 * scale + 'px';
    kopaPage.canvasScale = scale * ratio;
  }
  addEventListener('resize', fitCanvas);
  fitCanvas();

  // For screen readers: the canvas says in words what it shows, and a live region announces the
  // status line's messages and, as the cursor moves, the cell under it and the measure.
  var announce = document.getElementById('announce');
  var heard = { status: '', measure: -1, cell: '' };
  kopaPage.spoken = [];
  function speak(text) {
    kopaPage.spoken.push(text);
    var line = document.createElement('p');
    line.textContent = text;
    announce.appendChild(line);
    while (announce.childNodes.length > 3) announce.removeChild(announce.firstChild);
  }
  kopaPage.cellWords = function (text) {
    text = text.trim();
    var note = /^([A-G])(#?)(\d)$/.exec(text);
    if (note) return note[1] + (note[2] ? ' sharp ' : ' ') + note[3];
    return /^[-. ]*$/.test(text) ? 'empty' : text;
  };
  function watchScreen() {
    if (!kopa.ready || kopa.ended) return;
    var status = kopa.statusText();
    if (status && status !== heard.status) speak(status);
    heard.status = status;
    var at = kopa.cursor();
    var measure = 'measure ' + (at.measure + 1) + ' of ' + at.measures;
    var cell = 'voice ' + (at.voice + 1) + ', step ' + (at.step + 1) + ', ' +
               kopaPage.cellWords(UTF8ToString(_kopa_web_cell_text()));
    if (at.measure !== heard.measure) speak(measure);
    if (cell !== heard.cell) speak(cell);
    heard.measure = at.measure;
    heard.cell = cell;
    // Set only when it changes: each change is work for the accessibility tree.
    var label = 'KOPA editor, ' + measure + ', ' + cell + (status ? '. ' + status : '');
    if (canvas.getAttribute('aria-label') !== label) canvas.setAttribute('aria-label', label);
  }
  // Looked at a little after passes, at most ten times a second: an idle page runs none.
  var watchTimer = 0;
  function watchSoon() {
    if (!watchTimer) watchTimer = setTimeout(function () { watchTimer = 0; watchScreen(); }, 100);
  }
  addEventListener('kopaready', function () { kopa.onPass = watchSoon; });

  // The help page as text that can be read and searched.
  var helpText = document.getElementById('helptext');
  kopaPage.showKeys = function () {
    var table = document.getElementById('helptable');
    table.textContent = '';
    UTF8ToString(_kopa_web_help_text()).split('\n').forEach(function (line) {
      if (!line) return;
      var row = table.insertRow();
      if (line.startsWith('# ')) {
        var head = document.createElement('th');
        head.colSpan = 2;
        head.textContent = line.slice(2);
        row.appendChild(head);
        return;
      }
      var tab = line.indexOf('\t');
      row.insertCell().textContent = line.slice(0, tab);
      row.insertCell().textContent = line.slice(tab + 1);
    });
    helpText.showModal();
  };
  clicked(document.getElementById('helpkeys'), kopaPage.showKeys);
  document.getElementById('helpclose').addEventListener('click', function () { helpText.close(); });
  buttons.push(document.getElementById('helpkeys'));

  // Offline and installable: the worker keeps this build's files (kopa_sw.js).
  kopaPage.offline = navigator.serviceWorker
    ? navigator.serviceWorker.register('kopa_sw.js').then(function () { return navigator.serviceWorker.ready; })
    : Promise.reject(new Error('this browser has no service workers'));
  kopaPage.offline.catch(function (error) { console.log('KOPA cannot work offline here: ' + reasonOf(error)); });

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
    kopaPage.linkOpened = kopaPage.openLink(location.hash);
    showOctave();
    // A touch screen gets its pad at once; a desktop asks for it.
    if (matchMedia('(pointer: coarse)').matches) kopaPage.showPad(true);
  });
  addEventListener('kopawaiting', function () { say('KOPA is open in another tab or window; it starts here once that one is closed.'); });
  addEventListener('kopaended', function () {
    enable(false);
    say('KOPA has ended. Reload the page to start again.');
  });
  addEventListener('kopastartfailed', function () { say('No sound: this browser offers the page no audio output.'); });
})();
