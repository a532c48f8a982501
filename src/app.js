// Vorna desktop page script.
// Talks to the native side only through the page-side API object that the
// shell injects before this script runs (window.__VORNA__).
(function () {
  'use strict';

  const vorna = window.__VORNA__;
  const invoke = (name, args) => vorna.core.invoke(name, args);
  const listen = (name, handler) => vorna.event.listen(name, handler);

  // ── Service web site ────────────────────────────────────────────────
  // The origin is a build setting handed to the page by the shell.
  const SERVICE_ORIGIN = String((vorna.app && vorna.app.serviceOrigin) || '').replace(/\/+$/, '');
  const SERVICE_DOMAIN = (function () {
    try {
      return new URL(SERVICE_ORIGIN).host;
    } catch {
      return SERVICE_ORIGIN;
    }
  })();

  function serviceUrl(path) {
    return SERVICE_ORIGIN + path;
  }

  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Command rejections are plain texts; anything else thrown is an Error.
  function errText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function makeEl(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined && text !== null) el.textContent = String(text);
    return el;
  }

  function emptyState(text) {
    return makeEl('div', 'empty-state', text);
  }

  const LOGO_SRC = './assets/small_logo.webp';
  const FOLDER_ICON =
    '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.8" ' +
    'stroke-linecap="round" stroke-linejoin="round" style="opacity:0.4"><path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 ' +
    '2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/></svg>';

  // ── Page-wide services ──────────────────────────────────────────────

  function escapeHtml(str) {
    if (str === undefined || str === null) return '';
    return String(str)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  function showScreen(id) {
    document.querySelectorAll('.screen').forEach((el) => {
      el.classList.add('hidden');
      el.style.display = 'none';
    });
    const target = $(id);
    if (target) {
      target.classList.remove('hidden');
      target.style.display = 'flex';
    }
  }

  function navigate(screen) {
    const target = $('screen-' + screen);
    const switching = !!target && !target.classList.contains('active');
    document.querySelectorAll('.content-screen').forEach((el) => el.classList.remove('active'));
    if (target) target.classList.add('active');
    // The content area is one scroller for every screen: a screen opens at its top.
    if (switching) document.querySelector('.main-content').scrollTop = 0;
    document.querySelectorAll('.nav-item').forEach((el) => {
      el.classList.toggle('active', el.getAttribute('data-screen') === screen);
    });
    if (screen === 'chat') startChannelIfNeeded();
    // A file that could not be read may be readable now.
    if (screen === 'settings' && claudeMdUnreadable) loadClaudeMd();
  }

  function showLoading() {
    $('loading-overlay').classList.remove('hidden');
  }

  function hideLoading() {
    $('loading-overlay').classList.add('hidden');
  }

  // The hiding of the toast shown last: a newer toast gets its full time.
  let toastTimer = null;

  function toast(message, isError) {
    const el = $('toast');
    el.textContent = message;
    el.style.background = isError ? 'var(--bad)' : 'var(--ink)';
    el.classList.remove('hidden');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      toastTimer = null;
      el.classList.add('hidden');
    }, 3000);
  }

  function openUrl(url) {
    Promise.resolve()
      .then(() => invoke('open_url', { url: url }))
      .catch(() => {});
  }

  // ── Boot ────────────────────────────────────────────────────────────

  async function init() {
    try {
      const setup = await invoke('check_setup');
      if (setup && setup.ready === true) {
        await enterApp();
      } else {
        showScreen('setup-screen');
        updateSetupState(setup);
      }
      const version = await invoke('get_app_version');
      $('app-version').textContent = 'v' + version;
      checkForUpdates(version);
    } catch (e) {
      console.error('Init error:', e);
      showScreen('setup-screen');
    }
  }

  async function checkForUpdates(version) {
    let info;
    try {
      info = await invoke('check_for_updates');
    } catch {
      return;
    }
    if (!info || info.updateAvailable !== true) return;
    const label = $('app-version');
    label.textContent = 'v' + version + ' ';
    const badge = makeEl('span', 'update-badge', '\u2B06 v' + info.version);
    badge.style.color = 'var(--warn)';
    badge.style.cursor = 'pointer';
    badge.style.fontWeight = '500';
    badge.addEventListener('click', () => openUrl(serviceUrl('/en/products/vorna-desktop')));
    label.appendChild(badge);
  }

  // ── Setup wizard ────────────────────────────────────────────────────

  function updateSetupState(setup) {
    const s = setup || {};
    if (s.claude_installed === true) {
      $('step-claude').classList.add('done');
      $('btn-install-claude').style.display = 'none';
      $('btn-recheck-claude').style.display = 'none';
      $('claude-status-text').textContent = 'Installed and ready';
      $('check-claude').classList.remove('hidden');
    } else {
      $('claude-status-text').textContent = 'Not detected \u2014 install it, then click Re-check';
      $('btn-install-claude').style.display = '';
      $('btn-recheck-claude').style.display = '';
    }
    if (s.api_key_configured === true) {
      $('step-apikey').classList.add('done');
      $('btn-signin').style.display = 'none';
      $('check-apikey').classList.remove('hidden');
      $('auth-status-text').textContent = 'Connected';
    }
    $('btn-continue').disabled = !(s.claude_installed === true && s.api_key_configured === true);
  }

  async function recheckSetup() {
    const btn = $('btn-recheck-claude');
    btn.disabled = true;
    btn.textContent = 'Checking\u2026';
    try {
      const setup = await invoke('check_setup');
      updateSetupState(setup);
      if (!setup || setup.claude_installed !== true) {
        $('claude-status-text').textContent = 'Still not detected \u2014 restart Vorna after installing';
      }
    } catch (e) {
      console.error('recheckSetup failed:', e);
    }
    btn.disabled = false;
    btn.textContent = 'Re-check';
  }

  // The wizard shown again: its steps show what the check finds now.
  async function refreshSetupState() {
    try {
      updateSetupState(await invoke('check_setup'));
    } catch (e) {
      console.error('Setup check failed:', e);
    }
  }

  async function startDeviceAuth() {
    const btn = $('btn-signin');
    const status = $('auth-status-text');
    const resetButton = () => {
      btn.textContent = 'Sign in';
      btn.disabled = false;
    };

    btn.disabled = true;
    btn.textContent = 'Opening browser...';

    let device;
    try {
      device = await invoke('create_device_code');
    } catch {
      status.textContent = 'Could not connect to Vorna. Use manual API key below.';
      resetButton();
      return;
    }
    if (!device || !device.code) {
      status.textContent = 'Could not create auth code. Use manual API key below.';
      resetButton();
      return;
    }

    try {
      const code = device.code;
      const verifyUrl = device.verifyUrl
        ? device.verifyUrl
        : serviceUrl('/auth/device?code=' + encodeURIComponent(code));
      $('device-code-value').textContent = code;
      $('device-code-display').classList.remove('hidden');
      openUrl(verifyUrl);
      btn.textContent = 'Waiting...';
      status.textContent = 'Approve in your browser...';

      for (let i = 0; i < 150; i++) {
        await sleep(2000);
        let poll;
        try {
          poll = await invoke('poll_device_code', { code: code });
        } catch {
          continue;
        }
        if (poll === null || poll === undefined) {
          throw new Error('empty answer from the sign-in poll');
        }
        if (poll.status === 'approved' && poll.apiKey) {
          await invoke('save_api_key', { key: poll.apiKey });
          $('device-code-display').classList.add('hidden');
          const setup = await invoke('check_setup');
          updateSetupState(setup);
          toast('Connected to Vorna!');
          return;
        }
        if (poll.status === 'expired') {
          status.textContent = 'Code expired. Try again.';
          $('device-code-display').classList.add('hidden');
          resetButton();
          return;
        }
      }
      status.textContent = 'Timed out. Try again.';
      resetButton();
    } catch (e) {
      status.textContent = 'Failed: ' + errText(e);
      resetButton();
    }
  }

  async function saveApiKey() {
    const key = $('api-key-input').value.trim();
    if (!key) return;
    try {
      await invoke('save_api_key', { key: key });
      const setup = await invoke('check_setup');
      updateSetupState(setup);
      toast('API key saved');
    } catch (e) {
      toast('Failed: ' + errText(e), true);
    }
  }

  // The main view with its websites loaded and its settings loading.
  async function showMainView() {
    showScreen('app');
    showLoading();
    await loadWebsites();
    loadSettings();
    hideLoading();
  }

  async function enterApp() {
    await showMainView();
    if ($('website-select').options.length <= 1) {
      showScreen('onboarding-screen');
    } else {
      startChannelIfNeeded();
    }
    drainPendingDeepLinks();
  }

  // ── Onboarding ──────────────────────────────────────────────────────

  function openOnboarding() {
    openUrl(serviceUrl('/dashboard'));
    $('onboard-status').textContent = 'Complete the setup in your browser, then click "I\'m done, continue"';
  }

  async function checkOnboardingDone() {
    const status = $('onboard-status');
    status.textContent = 'Checking...';
    try {
      const res = await invoke('list_websites');
      const sites = res && Array.isArray(res.data) ? res.data : [];
      if (sites.length > 0) {
        toast('Website found!');
        await showMainView();
      } else if (res && res.error) {
        status.textContent = String(res.error) + '. Make sure your API key has the right permissions.';
      } else {
        status.textContent =
          'No website found yet. Add one first in your dashboard at ' + SERVICE_DOMAIN + '/dashboard.';
      }
    } catch (e) {
      status.textContent = 'Could not connect: ' + errText(e);
    }
  }

  // ── Chat session ────────────────────────────────────────────────────

  let chatWorkingDir = null;
  let channelDir = null;
  let channelPort = 8787;
  let chatWs = null;
  let channelStarted = false;
  let chatId = null;
  let chatBusy = false;
  // The typing indicator of the message in flight, if any.
  let typingEl = null;
  // Each start sequence gets a number; a sequence that is no longer the
  // latest one stops at its next wait, so only one socket ever lives in chatWs.
  let startSeq = 0;
  // The start under way (its sequence and folder) until its chat shows or it
  // fails: a second start for the same folder waits for it instead of
  // opening a second console.
  let startingSeq = 0;
  let startingDir = null;
  // The default folder while it is being made, so that a second start waits
  // for it.
  let makingDefaultDir = null;

  const RECENT_DIRS_KEY = 'vorna-recent-dirs';
  const LAST_WEBSITE_KEY = 'vorna-last-website';

  // Returns the stored folders, or null when the stored text is not a JSON array.
  function readRecentDirs() {
    const raw = localStorage.getItem(RECENT_DIRS_KEY);
    if (raw === null) return [];
    try {
      const parsed = JSON.parse(raw);
      return Array.isArray(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }

  function saveChatDir(dir) {
    const dirs = readRecentDirs();
    if (dirs === null) return;
    const next = [dir].concat(dirs.filter((d) => d !== dir)).slice(0, 5);
    localStorage.setItem(RECENT_DIRS_KEY, JSON.stringify(next));
  }

  function displayName(path) {
    if (typeof path !== 'string') return '';
    const i = path.lastIndexOf('/');
    return i < 0 ? path : path.slice(i + 1);
  }

  function loadRecentDirs() {
    const dirs = (readRecentDirs() || []).filter((d) => typeof d === 'string');
    if (dirs.length === 0) return;
    const list = $('dir-recent-list');
    list.textContent = '';
    dirs.forEach((dir) => {
      const btn = makeEl('button', 'dir-item');
      btn.innerHTML = FOLDER_ICON;
      btn.appendChild(makeEl('span', null, displayName(dir) || dir));
      btn.addEventListener('click', () => selectRecentDir(dir));
      list.appendChild(btn);
    });
  }

  function selectRecentDir(dir) {
    chatWorkingDir = dir;
    startChannelWithDir(dir);
  }

  async function makeDefaultDir() {
    const home = await invoke('get_home_dir');
    chatWorkingDir = home + '/vorna';
    await invoke('ensure_dir', { path: chatWorkingDir });
    saveChatDir(chatWorkingDir);
  }

  async function startChannelIfNeeded() {
    try {
      if (!chatWorkingDir) {
        const dirs = (readRecentDirs() || []).filter((d) => typeof d === 'string' && d !== '');
        if (dirs.length > 0) chatWorkingDir = dirs[0];
      }
      if (makingDefaultDir) {
        await makingDefaultDir;
      } else if (!chatWorkingDir) {
        makingDefaultDir = makeDefaultDir();
        try {
          await makingDefaultDir;
        } finally {
          makingDefaultDir = null;
        }
      }
    } catch {
      // The default folder could not be made; the stage stays as it is.
      return;
    }
    startChannelWithDir(chatWorkingDir);
  }

  async function pickDirectory() {
    let dir;
    try {
      dir = await vorna.dialog.open({ directory: true, multiple: false });
    } catch (e) {
      toast('Failed to pick directory: ' + errText(e), true);
      return;
    }
    if (!dir) return;
    chatWorkingDir = dir;
    saveChatDir(dir);
    startChannelWithDir(dir);
  }

  function closeChatSocket() {
    clearSessionWait();
    if (chatWs) {
      const ws = chatWs;
      chatWs = null;
      try {
        ws.close();
      } catch {
        /* already closed */
      }
    }
  }

  function socketOpen() {
    return chatWs !== null && chatWs.readyState === WebSocket.OPEN;
  }

  function setBusy(busy) {
    chatBusy = busy;
    $('btn-send').disabled = busy;
  }

  // A session is ready for messages once its socket is open and the server
  // has named the chat.
  function chatReady() {
    return socketOpen() && chatId !== null;
  }

  // Only a name the server can be told about again counts as a chat.
  function isChatId(value) {
    return (typeof value === 'string' && value !== '') || (typeof value === 'number' && Number.isFinite(value));
  }

  const SESSION_ENDED = 'This chat session has ended. Click "New chat" to start again.';
  const LOADING_TITLE = 'Starting Claude session...';
  const LOADING_FAILED_TITLE = 'Could not start the Claude session';

  // How long a socket that opened may go without the server naming its
  // chat; past it the start has failed rather than still being under way.
  const SESSION_WAIT_MS = 30000;
  const NO_SESSION = 'The chat server did not start a chat within 30 seconds. Click "New chat" to retry.';
  const NO_CHAT_ID = 'The chat server started a chat without a chat id. Click "New chat" to retry.';
  let sessionWaitTimer = null;

  function clearSessionWait() {
    clearTimeout(sessionWaitTimer);
    sessionWaitTimer = null;
  }

  // The loading stage while a start runs: the spinner turns, no way out is offered.
  function loadingBusy() {
    $('chat-loading-title').textContent = LOADING_TITLE;
    $('chat-loading-spinner').classList.remove('hidden');
    $('chat-loading-new').classList.add('hidden');
  }

  // A start that failed: the spinner stops, the heading says so and the
  // loading stage shows New chat, which the failure texts name.
  function loadingFailed(statusEl, text) {
    startingDir = null;
    $('chat-loading-title').textContent = LOADING_FAILED_TITLE;
    statusEl.textContent = text;
    $('chat-loading-spinner').classList.add('hidden');
    $('chat-loading-new').classList.remove('hidden');
  }

  // The server took the socket but gave no chat: the socket is let go, so
  // that the Chat item starts afresh, and the start ends as failed.
  function sessionNotCreated(text) {
    closeChatSocket();
    channelStarted = false;
    chatId = null;
    setBusy(false);
    loadingFailed($('chat-loading-status'), text);
  }

  function removeTyping() {
    if (typingEl) typingEl.remove();
    typingEl = null;
  }

  // From the centred welcome layout straight to the message list, without the
  // first message's animation (a joined history, an ended session).
  function showListLayout() {
    $('chat-ui').classList.remove('centered');
    if (welcomeEl) {
      welcomeEl.classList.remove('hiding');
      welcomeEl.remove();
    }
  }

  // The server closed the socket of a session in use.
  function showSessionEnded(loadingEl, chatUI, statusEl) {
    removeTyping();
    if (chatUI.classList.contains('hidden')) {
      // Still waiting for the chat: the loading stage offers the way out.
      if (!loadingEl.classList.contains('hidden')) loadingFailed(statusEl, SESSION_ENDED);
      return;
    }
    showListLayout();
    $('chat-messages').appendChild(makeEl('div', 'chat-notice', SESSION_ENDED));
    scrollListToEnd();
  }

  async function startChannelWithDir(dir) {
    const loadingEl = $('chat-loading');
    const chatUI = $('chat-ui');
    const statusEl = $('chat-loading-status');

    chatWorkingDir = dir;
    $('chat-dir-picker').classList.add('hidden');
    chatUI.classList.add('hidden');
    loadingEl.classList.remove('hidden');
    loadingBusy();

    if (channelStarted && socketOpen() && channelDir === dir) {
      // The open session is reused. Until the server has named the chat it
      // is not ready: the loading stage stays and its session:created frame
      // shows the chat.
      if (chatReady()) {
        loadingEl.classList.add('hidden');
        chatUI.classList.remove('hidden');
        scrollListToEnd();
      }
      return;
    }
    if (startingDir === dir && startingSeq === startSeq) {
      // A start for this folder is under way: its chat shows when it is ready.
      return;
    }
    // Numbered only past the reuse test: a reuse keeps the open socket's
    // sequence current, so an error on that socket is still retried.
    const seq = ++startSeq;
    startingSeq = seq;
    startingDir = dir;

    closeChatSocket();
    channelStarted = false;
    chatId = null;
    setBusy(false);
    typingEl = null;
    $('chat-messages').textContent = '';

    statusEl.textContent = 'Starting your AI assistant...';
    const guess = 8787 + Math.floor(Math.random() * 100);
    try {
      const port = await invoke('start_channel_session', { port: guess, workingDir: dir });
      if (seq !== startSeq) return;
      channelPort = port;
      channelDir = dir;
    } catch (e) {
      if (seq !== startSeq) return;
      loadingFailed(statusEl, 'Failed: ' + errText(e));
      return;
    }
    statusEl.textContent = 'Starting your AI assistant...';

    let ready = false;
    for (let i = 0; i < 60 && !ready; i++) {
      await sleep(2000);
      if (seq !== startSeq) return;
      try {
        ready = (await invoke('check_channel_ready', { port: channelPort })) === true;
      } catch {
        ready = false;
      }
      if (seq !== startSeq) return;
      if (!ready) statusEl.textContent = 'Almost ready...';
    }
    if (!ready) {
      loadingFailed(statusEl, 'Could not connect. Try clicking "New chat" to retry.');
      return;
    }

    statusEl.textContent = 'Opening WebSocket...';
    await sleep(1000);
    if (seq !== startSeq) return;
    connectWsToPort(channelPort, loadingEl, chatUI, statusEl);
  }

  function connectWsToPort(port, loadingEl, chatUI, statusEl) {
    const seq = startSeq;
    let attempt = 0;

    function failed(n) {
      console.log('[ws] error, attempt', n);
      if (seq !== startSeq) return;
      if (n < 5) {
        setTimeout(tryConnect, 2000);
      } else {
        loadingFailed(statusEl, 'Connection failed. Click "New chat" to retry.');
      }
    }

    function tryConnect() {
      if (seq !== startSeq) return;
      attempt += 1;
      const n = attempt;
      statusEl.textContent = 'Connecting...';
      let ws;
      try {
        ws = new WebSocket('ws://127.0.0.1:' + port + '/ws');
      } catch {
        chatWs = null;
        failed(n);
        return;
      }
      chatWs = ws;
      let opened = false;
      let retried = false;
      ws.onopen = () => {
        if (ws !== chatWs) return;
        console.log('[ws] connected');
        opened = true;
        channelStarted = true;
        clearSessionWait();
        sessionWaitTimer = setTimeout(() => {
          sessionWaitTimer = null;
          if (ws === chatWs && seq === startSeq && chatId === null) sessionNotCreated(NO_SESSION);
        }, SESSION_WAIT_MS);
        ws.send(JSON.stringify({ type: 'session:create' }));
      };
      ws.onerror = () => {
        if (ws !== chatWs) return;
        retried = n < 5 && seq === startSeq;
        failed(n);
      };
      ws.onclose = () => {
        console.log('[ws] closed');
        if (ws === chatWs) clearSessionWait();
        if (ws === chatWs || chatWs === null) channelStarted = false;
        setBusy(false);
        // A socket the page closed itself is no longer chatWs. One the server
        // closed under a session in use ends that session, unless an error
        // on it has a retry under way.
        if (ws === chatWs) {
          removeTyping();
          if (opened && !retried && seq === startSeq) showSessionEnded(loadingEl, chatUI, statusEl);
        }
      };
      ws.onmessage = (ev) => {
        if (ws !== chatWs) return;
        handleFrame(ev.data, loadingEl, chatUI);
      };
    }

    tryConnect();
  }

  function handleFrame(data, loadingEl, chatUI) {
    let frame;
    try {
      frame = JSON.parse(data);
    } catch {
      return;
    }
    if (!frame || typeof frame !== 'object') return;
    // Replies can come by the thousand: only the session frames are logged.
    if (frame.type !== 'reply') console.log('[ws]', frame.type);

    if ((frame.type === 'session:created' || frame.type === 'session:joined') && !isChatId(frame.chatId)) {
      // No chat to send to. While the start waits for one, that ends it;
      // a chat already open stays as it is.
      if (chatId === null) sessionNotCreated(NO_CHAT_ID);
      return;
    }
    if (frame.type === 'session:created' || frame.type === 'session:joined') startingDir = null;
    if (frame.type === 'session:created') {
      clearSessionWait();
      chatId = frame.chatId;
      loadingEl.classList.add('hidden');
      chatUI.classList.remove('hidden');
      chatUI.classList.add('centered');
      const label = $('chat-dir-label');
      label.textContent = displayName(chatWorkingDir);
      label.classList.toggle('joins', joinsLetters(label.textContent));
      $('chat-input').focus();
    } else if (frame.type === 'session:joined') {
      clearSessionWait();
      chatId = frame.chatId;
      const messages = Array.isArray(frame.messages) ? frame.messages : [];
      messages.forEach((m) => {
        const entry = m && typeof m === 'object' ? m : {};
        appendChatBubble(entry.text, entry.type === 'user' ? 'user' : 'assistant');
      });
      loadingEl.classList.add('hidden');
      chatUI.classList.remove('hidden');
      // A history opens in list layout at its newest message.
      if (messages.length > 0) showListLayout();
    } else if (frame.type === 'reply') {
      removeTyping();
      appendChatBubble(frame.text, 'assistant');
      setBusy(false);
    }
  }

  function refreshChat() {
    startSeq += 1;
    closeChatSocket();
    channelStarted = false;
    setBusy(false);
    chatId = null;
    chatWorkingDir = null;
    channelDir = null;
    typingEl = null;
    $('chat-messages').textContent = '';
    restoreWelcome();
    loadingBusy();
    const chatUI = $('chat-ui');
    chatUI.classList.add('hidden');
    chatUI.classList.add('centered');
    $('chat-dir-picker').classList.remove('hidden');
    $('chat-loading').classList.add('hidden');
    loadRecentDirs();
  }

  // ── Composer ────────────────────────────────────────────────────────

  const SKILLS = [
    { cmd: '/find-opportunities', desc: 'Find content gaps where competitors get cited', args: '' },
    { cmd: '/generate-article', desc: 'Generate an AI-optimized article', args: '[topic or opportunity]' },
    { cmd: '/track-visibility', desc: 'AI visibility snapshot', args: '' },
    { cmd: '/optimize-page', desc: 'Optimize a page for AI citations', args: '<url>' },
    { cmd: '/fact-check', desc: 'Verify claims against official sources', args: '[url or articleId]' },
    { cmd: '/rewrite-page', desc: 'Full AI-optimized content rewrite', args: '<url>' },
    { cmd: '/add-keywords', desc: 'Enrich article with SEO keywords', args: '[url or articleId]' },
    { cmd: '/aeo-audit', desc: 'Full AI visibility assessment', args: '' },
    { cmd: '/weekly-report', desc: 'AI visibility & SEO performance summary', args: '' },
    { cmd: '/publish-articles', desc: 'Publish ready articles to website', args: '[article title]' },
    { cmd: '/apply-comments', desc: 'Apply feedback comments on articles', args: '[articleId]' },
    { cmd: '/loop', desc: 'Run a command on a recurring interval', args: '<interval> <command>' },
  ];

  let cmdSelectedIndex = -1;
  let cmdMatches = [];

  // The welcome block as the markup has it; New chat puts it back.
  const welcomeEl = $('chat-welcome');

  function restoreWelcome() {
    if (!welcomeEl) return;
    welcomeEl.classList.remove('hiding');
    if (!welcomeEl.isConnected) {
      const quick = $('quick-actions');
      quick.parentNode.insertBefore(welcomeEl, quick);
    }
  }

  function fitComposer(input) {
    input.style.height = 'auto';
    input.style.height = Math.min(input.scrollHeight, 120) + 'px';
  }

  function hideDropdown() {
    $('cmd-dropdown').classList.remove('visible');
    cmdSelectedIndex = -1;
  }

  function markSelected() {
    const rows = $('cmd-dropdown-items').querySelectorAll('.cmd-item');
    rows.forEach((row, i) => row.classList.toggle('selected', i === cmdSelectedIndex));
    const row = rows[cmdSelectedIndex];
    if (!row) return;
    // Keep the selected row inside the drop-down's scrolled view (the first
    // row brings the header back with it).
    const dropdown = $('cmd-dropdown');
    const top = row.offsetTop;
    const bottom = top + row.offsetHeight;
    if (cmdSelectedIndex === 0) {
      dropdown.scrollTop = 0;
    } else if (top < dropdown.scrollTop) {
      dropdown.scrollTop = top;
    } else if (bottom > dropdown.scrollTop + dropdown.clientHeight) {
      dropdown.scrollTop = bottom - dropdown.clientHeight;
    }
  }

  function handleChatInput() {
    const text = $('chat-input').value;
    const matches =
      text.startsWith('/') && !/\s/.test(text) ? SKILLS.filter((s) => s.cmd.startsWith(text.toLowerCase())) : [];
    if (matches.length === 0) {
      hideDropdown();
      cmdMatches = [];
      return;
    }
    cmdMatches = matches;
    const items = $('cmd-dropdown-items');
    items.textContent = '';
    matches.forEach((skill) => {
      const row = makeEl('div', 'cmd-item');
      const name = makeEl('div', 'cmd-name', skill.cmd);
      if (skill.args) {
        name.appendChild(document.createTextNode(' '));
        name.appendChild(makeEl('span', 'cmd-args', skill.args));
      }
      row.appendChild(name);
      row.appendChild(makeEl('div', 'cmd-desc', skill.desc));
      row.addEventListener('mousedown', (e) => {
        e.preventDefault();
        selectCmd(skill.cmd, skill.args);
      });
      items.appendChild(row);
    });
    cmdSelectedIndex = -1;
    $('cmd-dropdown').classList.add('visible');
  }

  function handleChatKey(e) {
    const input = $('chat-input');
    if ($('cmd-dropdown').classList.contains('visible') && cmdMatches.length > 0) {
      if (e.key === 'ArrowDown') {
        e.preventDefault();
        cmdSelectedIndex = Math.min(cmdSelectedIndex + 1, cmdMatches.length - 1);
        markSelected();
        return;
      }
      if (e.key === 'ArrowUp') {
        e.preventDefault();
        cmdSelectedIndex = Math.max(cmdSelectedIndex - 1, 0);
        markSelected();
        return;
      }
      if ((e.key === 'Enter' || e.key === 'Tab') && cmdSelectedIndex >= 0) {
        e.preventDefault();
        const skill = cmdMatches[cmdSelectedIndex];
        selectCmd(skill.cmd, skill.args);
        return;
      }
      if (e.key === 'Tab') {
        e.preventDefault();
        selectCmd(cmdMatches[0].cmd, cmdMatches[0].args);
        return;
      }
      if (e.key === 'Escape') {
        hideDropdown();
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      sendChatFromInput();
    }
    fitComposer(input);
  }

  function selectCmd(cmd, args) {
    hideDropdown();
    const input = $('chat-input');
    if (args) {
      input.value = cmd + ' ' + args;
      input.focus();
      input.setSelectionRange(cmd.length + 1, input.value.length);
    } else {
      input.value = cmd + ' ';
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
    }
  }

  function prefillChat(text) {
    const input = $('chat-input');
    input.value = text;
    input.focus();
    fitComposer(input);
  }

  function sendChatFromInput() {
    const input = $('chat-input');
    const text = input.value.trim();
    if (!text || chatBusy) return;
    if (!chatReady()) {
      // No session to take it: the text stays in the composer.
      toast(SESSION_ENDED, true);
      return;
    }
    input.value = '';
    input.style.height = 'auto';
    sendChat(text);
    // The send button is disabled while it holds the focus after a click:
    // the focus comes back here, so that typing goes on in the composer.
    input.focus();
  }

  function sendChat(message) {
    if (!chatReady() || chatBusy) return;
    const ws = chatWs;
    chatBusy = true;
    appendChatBubble(message, 'user');
    removeTyping();
    typingEl = makeTypingIndicator();
    $('chat-messages').appendChild(typingEl);
    scrollListToEnd();
    $('btn-send').disabled = true;
    transitionToChat();
    ws.send(JSON.stringify({ type: 'message', text: message }));
  }

  function transitionToChat() {
    const chatUI = $('chat-ui');
    if (!chatUI.classList.contains('centered')) return;
    const welcome = $('chat-welcome');
    if (welcome) welcome.classList.add('hiding');
    setTimeout(() => {
      if (welcome && welcome.classList.contains('hiding')) welcome.remove();
    }, 200);
    setTimeout(() => {
      chatUI.classList.remove('centered');
      const list = $('chat-messages');
      list.classList.add('entering');
      setTimeout(() => list.classList.remove('entering'), 400);
    }, 200);
  }

  function makeSenderLogo() {
    const img = document.createElement('img');
    img.src = LOGO_SRC;
    img.alt = '';
    img.width = 20;
    img.height = 20;
    img.style.borderRadius = '4px';
    return img;
  }

  function makeTypingIndicator() {
    const el = makeEl('div', 'typing-indicator');
    const sender = makeEl('div', 'typing-sender');
    sender.appendChild(makeSenderLogo());
    sender.appendChild(document.createTextNode(' Vorna'));
    const bubbles = makeEl('div', 'typing-bubbles');
    for (let i = 0; i < 3; i++) bubbles.appendChild(document.createElement('span'));
    el.appendChild(sender);
    el.appendChild(bubbles);
    return el;
  }

  // A frame's text as shown: a string as it is, any other value as its JSON text.
  function shownText(value) {
    if (value === undefined || value === null) return '';
    if (typeof value === 'string') return value;
    try {
      const json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch {
      return String(value);
    }
  }

  // Whether the list keeps to its end as replies go in. Only the user takes
  // it away from there: a scroll that follows their own wheel, touch, keys,
  // drag or scrollbar decides it by where it leaves the list, so scrolling
  // back to the end follows again. Other scrolls (the page's own, a list
  // cleared) and any resize of the list, the window or the composer change
  // nothing. A new bubble brings the end back into view.
  let following = true;
  let userScrolls = false;

  function keepToEnd(list) {
    list.scrollTop = list.scrollHeight;
  }

  (() => {
    const list = $('chat-messages');
    // Listened for on the document: a wheel or touch listener on the list
    // itself has WebKit go over everything in the list again after each
    // layout, so each share of a long reply would cost more than the last.
    const byUser = () => {
      userScrolls = true;
    };
    const inList = (e) => {
      if (list.contains(e.target)) byUser();
    };
    for (const type of ['wheel', 'touchstart', 'mousedown']) document.addEventListener(type, inList, { passive: true });
    // Keys scroll the list unless they are typed into a field.
    document.addEventListener('keydown', (e) => {
      if (!e.target.closest || !e.target.closest('input, textarea, select, [contenteditable]')) byUser();
    });
    list.addEventListener('scroll', () => {
      if (userScrolls) following = list.scrollHeight - list.clientHeight - list.scrollTop <= 2;
    });
  })();

  // Scrolling to the end needs a layout of the whole list. Frames can come
  // much faster than the screen is drawn, so the scroll is done once, just
  // before the next frame is painted: the user always sees the list at its end.
  let scrollPending = false;
  function scrollListToEnd() {
    following = true;
    userScrolls = false;
    if (scrollPending) return;
    scrollPending = true;
    requestAnimationFrame(() => {
      scrollPending = false;
      if (following) keepToEnd($('chat-messages'));
    });
  }

  // A reply is rendered and put into its bubble in shares, one before each
  // frame is drawn: the style, layout and paint of a whole long reply at once
  // would hold the window still. A share is sized by time: it grows or shrinks
  // by how long the last share's frame took, all told (its script, layout and
  // paint, up to the first task after the frame is drawn), against
  // FRAME_WORK, so a long reply goes in over few frames, with larger shares
  // where they cost less (the bubble's end out of view: nothing new to paint).
  // Each frame has a cost of its own besides its share, so a share is never
  // smaller than MIN_SHARE. A reply that fits in the first share goes in at
  // once. One queue serves every bubble in the order the replies came; a
  // bubble whose reply is not all in yet carries aria-busy.
  const PIECE = 4 * 1024; // the markup of one step of the renderer
  const FIRST_SHARE = 24 * 1024;
  const MIN_SHARE = 12 * 1024;
  const FRAME_WORK = 75; // ms
  const FRAME_SCRIPT = 30; // ms of script at most in one frame's share
  const filling = [];
  let share = FIRST_SHARE;
  let lastCost = 0;
  let fillFrame = false;

  // Puts in up to `budget` characters of markup, the queue's order kept.
  function fillBubbles(budget) {
    const start = performance.now();
    const more = (n) => n < budget && performance.now() - start < FRAME_SCRIPT;
    let added = 0;
    while (filling.length > 0 && more(added)) {
      const job = filling[0];
      // A list that was cleared drops what was still to come.
      let done = !job.bubble.isConnected;
      let markup = '';
      while (!done && more(added + markup.length)) {
        const piece = job.pieces.next();
        if (piece.done) done = true;
        else markup += piece.value;
      }
      // One insertion per bubble and frame: each has a cost of its own.
      if (markup !== '') job.body.insertAdjacentHTML('beforeend', markup);
      added += markup.length;
      if (done) {
        job.bubble.removeAttribute('aria-busy');
        filling.shift();
      }
    }
    if (filling.length === 0) {
      share = FIRST_SHARE;
      lastCost = 0;
    } else if (!fillFrame) {
      fillFrame = true;
      requestAnimationFrame(nextFillFrame);
    }
    return added;
  }

  // A new frame's share, and the list kept to its end while it follows.
  function nextFillFrame() {
    fillFrame = false;
    if (filling.length === 0) return;
    if (lastCost > 0) share = Math.max(MIN_SHARE, share * Math.min(2, Math.max(0.5, FRAME_WORK / lastCost)));
    const start = performance.now();
    const added = fillBubbles(share);
    if (added > 0 && following) keepToEnd($('chat-messages'));
    lastCost = 0;
    setTimeout(() => {
      if (filling.length > 0) lastCost = Math.max(1, performance.now() - start);
    }, 0);
  }

  function appendChatBubble(value, type) {
    const list = $('chat-messages');
    const text = shownText(value);
    if (type === 'user') {
      const el = makeEl('div', 'message user', text);
      el.dir = 'auto';
      list.appendChild(el);
    } else {
      const el = makeEl('div', 'message claude');
      const sender = makeEl('div', 'sender');
      sender.appendChild(makeSenderLogo());
      sender.appendChild(document.createTextNode('Vorna'));
      const body = makeEl('div', 'md-content');
      el.appendChild(sender);
      el.appendChild(body);
      list.appendChild(el);
      // Each piece escapes every part of the reply and adds only its own tags.
      filling.push({ bubble: el, body: body, pieces: renderMarkdown(text, PIECE) });
      // A reply behind one still coming in waits for it.
      if (filling.length === 1) fillBubbles(FIRST_SHARE);
      if (filling.length > 0 && filling[filling.length - 1].bubble === el) el.setAttribute('aria-busy', 'true');
    }
    scrollListToEnd();
  }

  // ── Markdown ────────────────────────────────────────────────────────

  // Scripts whose letters join: letter spacing would pull them apart.
  // Arabic (with its supplements and presentation forms), Syriac, N'Ko,
  // Mandaic, Mongolian, Phags-pa, Manichaean, Psalter Pahlavi, Hanifi
  // Rohingya, Sogdian, Old Uyghur and Adlam.
  const JOINING_SCRIPT =
    /[\u0600-\u077F\u07C0-\u07FF\u0840-\u08FF\u1800-\u18AF\uA840-\uA87F\uFB50-\uFDFF\uFE70-\uFEFC\u{10AC0}-\u{10AFF}\u{10B80}-\u{10BAF}\u{10D00}-\u{10D3F}\u{10F30}-\u{10FAF}\u{1E900}-\u{1E95F}\u{1EE00}-\u{1EEFF}]/u;

  function joinsLetters(text) {
    return JOINING_SCRIPT.test(text);
  }

  // Every step below is one pass over the reply or over one of its lines; no
  // pattern is tried again from each character, so a reply of any size and
  // shape renders in time that grows with its length alone.

  // The code spans of one line: a run of backticks opens a span that the next
  // run of exactly the same length closes; a run with no such closer is text.
  // Each span is [start, end, start of the code, end of the code].
  function codeSpans(line) {
    const runs = [];
    for (let i = line.indexOf('`'); i >= 0; i = line.indexOf('`', i)) {
      const start = i;
      while (line.charCodeAt(i) === 96) i++;
      runs.push([start, i - start]);
    }
    const next = new Array(runs.length);
    const laterOfLength = new Map();
    for (let k = runs.length - 1; k >= 0; k--) {
      next[k] = laterOfLength.has(runs[k][1]) ? laterOfLength.get(runs[k][1]) : -1;
      laterOfLength.set(runs[k][1], k);
    }
    const spans = [];
    for (let k = 0; k < runs.length; k++) {
      if (next[k] < 0) continue;
      const [start, n] = runs[k];
      const close = runs[next[k]][0];
      spans.push([start, close + n, start + n, close]);
      k = next[k];
    }
    return spans;
  }

  // Finished markup stands in the text being worked on as a token: NUL, its
  // number, NUL. A reply's own NULs are replaced before any step, so no token
  // is ever read from the reply, and each token is put back by the step that
  // made it.
  const TOKEN = '\u0000';

  function putBack(text, held) {
    const parts = text.split(TOKEN);
    for (let i = 1; i < parts.length; i += 2) parts[i] = held[Number(parts[i])];
    return parts.join('');
  }

  function emphasis(text) {
    return text
      .replace(/\*\*\*(.+?)\*\*\*/g, '<strong><em>$1</em></strong>')
      .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
      .replace(/\*(.+?)\*/g, '<em>$1</em>');
  }

  // [text](address): an http or https address gives an anchor that opens in
  // the browser, any other address the text alone. The text runs to the first
  // "]", the address to the first ")"; the positions found are kept, so that
  // many brackets without a partner cost one pass.
  function links(text, hold, held) {
    let out = '';
    let at = 0;
    let close = -1;
    let paren = -1;
    for (let open = text.indexOf('['); open >= 0; open = text.indexOf('[', open + 1)) {
      if (close <= open) close = text.indexOf(']', open + 1);
      if (close < 0) break;
      if (close === open + 1 || text.charCodeAt(close + 1) !== 40) continue;
      if (paren <= close + 1) paren = text.indexOf(')', close + 2);
      if (paren < 0) break;
      const address = text.slice(close + 2, paren);
      if (address === '' || address.includes(TOKEN)) continue;
      const label = text.slice(open + 1, close);
      out += text.slice(at, open);
      out += /^https?:\/\//.test(address)
        ? hold('<a href="' + address + '" target="_blank">' + putBack(emphasis(label), held) + '</a>')
        : label;
      at = paren + 1;
      open = paren;
    }
    return out + text.slice(at);
  }

  // One line's text: code spans, links, then bold and italic.
  function renderInline(line) {
    const held = [];
    const hold = (markup) => TOKEN + (held.push(markup) - 1) + TOKEN;
    let text = '';
    let at = 0;
    codeSpans(line).forEach(([start, end, codeStart, codeEnd]) => {
      text +=
        escapeHtml(line.slice(at, start)) + hold('<code>' + escapeHtml(line.slice(codeStart, codeEnd)) + '</code>');
      at = end;
    });
    text += escapeHtml(line.slice(at));
    return putBack(emphasis(links(text, hold, held)), held);
  }

  // A table row's cells: cut at the bars outside code spans, without the
  // pieces before the first bar and after the last.
  function tableCells(row) {
    const spans = codeSpans(row);
    const cells = [];
    let start = 0;
    let s = 0;
    for (let i = 0; i < row.length; i++) {
      if (s < spans.length && i === spans[s][0]) {
        i = spans[s][1] - 1;
        s++;
      } else if (row.charCodeAt(i) === 124) {
        cells.push(row.slice(start, i).trim());
        start = i + 1;
      }
    }
    cells.push(row.slice(start).trim());
    return cells.slice(1, -1);
  }

  function renderCell(tag, text) {
    return (
      '<' +
      tag +
      ' dir="auto"' +
      (joinsLetters(text) ? ' class="joins"' : '') +
      '>' +
      renderInline(text) +
      '</' +
      tag +
      '>'
    );
  }

  // A table wider than the reply scrolls sideways in a frame of its own, as a
  // code block does, rather than squeezing its cells' words apart.
  function renderTable(rows) {
    if (!rows || rows.length === 0) return '';
    const cells = rows.map(tableCells);
    let html = '<div class="table-scroll"><table><thead><tr>';
    cells[0].forEach((c) => {
      html += renderCell('th', c);
    });
    html += '</tr></thead><tbody>';
    for (let i = 1; i < cells.length; i++) {
      html += '<tr>';
      cells[i].forEach((c) => {
        html += renderCell('td', c);
      });
      html += '</tr>';
    }
    html += '</tbody></table></div>';
    return html;
  }

  // An opening fence: three or more backticks or tildes and any info string
  // (its first word names the language; a backtick fence's holds no backtick).
  function openingFence(line) {
    const mark = line.charAt(0);
    if (mark !== '`' && mark !== '~') return null;
    let n = 0;
    while (line.charAt(n) === mark) n++;
    if (n < 3 || (mark === '`' && line.indexOf('`', n) >= 0)) return null;
    return { mark: mark, length: n };
  }

  // A closing fence: only the opening character, at least as many times.
  function closesFence(line, fence) {
    if (line.length < fence.length) return false;
    for (let i = 0; i < line.length; i++) if (line.charAt(i) !== fence.mark) return false;
    return true;
  }

  // Each block takes its own direction from its first strong letter.
  function block(tag, inner) {
    return '<' + tag + ' dir="auto">' + inner + '</' + tag + '>';
  }

  function listItem(line) {
    if ((line.startsWith('- ') || line.startsWith('* ')) && line.length > 2) return line.slice(2);
    const m = /^\d+\. /.exec(line);
    return m && line.length > m[0].length ? line.slice(m[0].length) : null;
  }

  // A reply's markup, rendered as it is asked for in pieces of at least `size`
  // characters (the last may be shorter), each cut between two blocks outside
  // any list, so that each piece is whole markup of its own; joined, they are
  // the reply's markup.
  function* renderMarkdown(md, size = Infinity) {
    if (md === undefined || md === null || md === '') return;
    const lines = String(md).split(TOKEN).join('\uFFFD').split(/\r?\n/);
    let html = '';
    let table = null;
    // A line right after a table goes on the table's line as text.
    let afterTable = false;
    // Items separated by nothing but blank lines form one list; the line ends
    // after its last item wait until the list is closed.
    let listOpen = false;
    let listGap = 0;
    const closeList = () => {
      if (!listOpen) return;
      html += '</ul>' + '\n'.repeat(listGap);
      listOpen = false;
    };
    const closeTable = () => {
      if (!table) return;
      html += renderTable(table);
      table = null;
      afterTable = true;
    };

    for (let i = 0; i < lines.length; i++) {
      if (html.length >= size && !listOpen) {
        yield html;
        html = '';
      }
      const line = lines[i].trim();
      const fence = openingFence(line);
      if (fence) {
        // Code as written, to the closing fence or to the end of the reply.
        let end = i + 1;
        while (end < lines.length && !closesFence(lines[end].trim(), fence)) end++;
        const body = lines.slice(i + 1, end);
        const code = end < lines.length ? body.map((l) => l + '\n').join('') : body.join('\n');
        closeTable();
        closeList();
        afterTable = false;
        html += '<pre dir="ltr"><code>' + escapeHtml(code) + '</code></pre>\n';
        i = end;
        continue;
      }
      if (line.startsWith('|') && line.endsWith('|')) {
        closeList();
        afterTable = false;
        if (/^\|[\s\-:|]+\|$/.test(line)) continue; // separator row
        if (!table) table = [];
        table.push(line);
        continue;
      }
      closeTable();
      if (afterTable) {
        afterTable = false;
        html += renderInline(line) + '\n';
        continue;
      }
      if (line === '') {
        if (listOpen) listGap++;
        else html += '\n';
        continue;
      }
      const item = listItem(line);
      if (item !== null) {
        if (!listOpen) html += '<ul>';
        listOpen = true;
        listGap = 1;
        html += block('li', renderInline(item));
        continue;
      }
      closeList();
      let level = 0;
      while (level < 3 && line.charAt(level) === '#') level++;
      if (line === '---') {
        html += '<hr>\n';
      } else if (level > 0 && line.charAt(level) === ' ') {
        html += block('h' + level, renderInline(line.slice(level + 1))) + '\n';
      } else if (line.startsWith('> ')) {
        html += block('blockquote', renderInline(line.slice(2))) + '\n';
      } else {
        html += block('p', renderInline(line)) + '\n';
      }
    }
    closeTable();
    closeList();
    if (html !== '') yield html;
  }

  // ── Websites and settings ───────────────────────────────────────────

  let currentWebsiteId = null;
  let customSkills = [];
  let claudeMdUnreadable = false;

  async function loadWebsites() {
    try {
      const res = await invoke('list_websites');
      const sites = res && Array.isArray(res.data) ? res.data : [];
      const select = $('website-select');
      select.textContent = '';
      const placeholder = makeEl('option', null, 'Select website...');
      placeholder.value = '';
      select.appendChild(placeholder);
      sites.forEach((site) => {
        const s = site && typeof site === 'object' ? site : {};
        const id = s.id === undefined || s.id === null ? '' : String(s.id);
        const option = makeEl('option', null, s.companyName || s.name || s.url || id);
        option.value = id;
        select.appendChild(option);
      });
      if (sites.length > 0) {
        const ids = Array.from(select.options)
          .slice(1)
          .map((o) => o.value);
        const last = localStorage.getItem(LAST_WEBSITE_KEY);
        const chosen = last !== null && ids.includes(last) ? last : ids[0];
        select.value = chosen;
        await switchWebsite(chosen);
      }
    } catch (e) {
      console.error('Failed to load websites:', e);
    }
  }

  async function switchWebsite(websiteId) {
    if (!websiteId) return;
    currentWebsiteId = websiteId;
    localStorage.setItem(LAST_WEBSITE_KEY, websiteId);
    loadBrandPreview();
  }

  async function loadSettings() {
    loadAccountInfo();
    loadCustomSkills();
    await loadClaudeMd();
    try {
      const mcp = await invoke('get_mcp_servers');
      renderMcpServers(mcp);
    } catch {
      // Left as it was.
    }
    if (currentWebsiteId) loadBrandPreview();
  }

  function renderMcpServers(mcp) {
    const servers = mcp && mcp.mcpServers && typeof mcp.mcpServers === 'object' ? mcp.mcpServers : {};
    const list = $('mcp-servers-list');
    list.textContent = '';
    const names = Object.keys(servers);
    if (names.length === 0) {
      list.appendChild(emptyState('No MCP servers configured'));
      return;
    }
    names.forEach((name) => {
      const server = servers[name];
      const command =
        server && typeof server === 'object' && server.command !== undefined && server.command !== null
          ? server.command
          : '';
      const row = makeEl('div', 'skill-item');
      const info = makeEl('div', 'skill-item-info');
      info.appendChild(makeEl('div', 'skill-item-name', name));
      info.appendChild(makeEl('div', 'skill-item-path', command));
      row.appendChild(info);
      list.appendChild(row);
    });
  }

  function brandField(label, value) {
    const row = makeEl('div', 'brand-field');
    row.appendChild(makeEl('span', 'brand-label', label));
    row.appendChild(makeEl('span', 'brand-value', value));
    return row;
  }

  // A date in the locale's form; a value that is no date shows as given.
  function formatDate(value) {
    if (typeof value === 'string' || typeof value === 'number') {
      const date = new Date(value);
      if (!Number.isNaN(date.getTime())) return date.toLocaleDateString();
    }
    return shownText(value);
  }

  async function loadAccountInfo() {
    let res;
    try {
      res = await invoke('get_account_info');
    } catch (e) {
      const info = $('account-info');
      info.textContent = '';
      info.appendChild(emptyState('Could not load account info'));
      console.error('Account info error:', e);
      return;
    }
    const data = res && typeof res === 'object' ? res.data : null;
    if (!data || typeof data !== 'object') return;
    if (data.organization) {
      const org = data.organization;
      const info = $('account-info');
      info.textContent = '';
      info.appendChild(brandField('Organization', org.name));
      info.appendChild(brandField('Plan', org.plan));
    }
    if (Array.isArray(data.devices)) {
      const list = $('devices-list');
      list.textContent = '';
      data.devices.forEach((device) => {
        const d = device && typeof device === 'object' ? device : {};
        const row = makeEl('div', 'skill-item');
        if (d.isCurrent === true) row.style.borderColor = 'var(--ch-accent)';
        const info = makeEl('div', 'skill-item-info');
        info.appendChild(
          makeEl(
            'div',
            'skill-item-name',
            String(d.name === undefined ? '' : d.name) + (d.isCurrent === true ? ' (this device)' : ''),
          ),
        );
        info.appendChild(
          makeEl(
            'div',
            'skill-item-path',
            'Created ' +
              formatDate(d.createdAt) +
              ' \u00B7 Last used ' +
              (d.lastUsedAt ? formatDate(d.lastUsedAt) : 'Never'),
          ),
        );
        row.appendChild(info);
        list.appendChild(row);
      });
    }
  }

  // Each read is numbered: only the answer of the latest one is shown.
  let claudeMdRead = 0;

  async function loadClaudeMd() {
    const read = ++claudeMdRead;
    let text = '';
    let error = null;
    try {
      const md = await invoke('get_claude_md');
      text = typeof md === 'string' ? md : '';
    } catch (e) {
      error = errText(e);
    }
    if (read === claudeMdRead) showClaudeMd(text, error);
  }

  // The editor holds the file's text, or why it could not be read. A file
  // that could not be read is never saved over: what the editor holds is not
  // its content.
  function showClaudeMd(text, error) {
    const editor = $('setting-claude-md');
    claudeMdUnreadable = error !== null;
    editor.value = claudeMdUnreadable ? 'Could not read CLAUDE.md: ' + error : text;
    editor.readOnly = claudeMdUnreadable;
    editor.classList.toggle('load-error', claudeMdUnreadable);
    $('btn-save-claude-md').disabled = claudeMdUnreadable;
    $('btn-retry-claude-md').classList.toggle('hidden', !claudeMdUnreadable);
  }

  function retryClaudeMd() {
    loadClaudeMd();
  }

  async function saveClaudeMd() {
    if (claudeMdUnreadable) return;
    try {
      await invoke('save_claude_md', { content: $('setting-claude-md').value });
      toast('Claude config saved');
    } catch (e) {
      toast('Failed: ' + errText(e), true);
    }
  }

  async function loadBrandPreview() {
    const preview = $('brand-preview');
    try {
      const res = await invoke('get_brand_context_from_api', { websiteId: currentWebsiteId });
      const brand = res && typeof res === 'object' && res.data !== undefined && res.data !== null ? res.data : res;
      preview.textContent = '';
      if (brand && typeof brand === 'object' && brand.brandName) {
        const audiences = Array.isArray(brand.audiences)
          ? brand.audiences.map((a) => (a && typeof a === 'object' && a.name ? a.name : a))
          : [];
        const competitors = Array.isArray(brand.competitors) ? brand.competitors : [];
        preview.appendChild(brandField('Brand', brand.brandName));
        preview.appendChild(brandField('Tone', brand.tone || brand.brandTone || '\u2014'));
        preview.appendChild(brandField('Audiences', audiences.length ? audiences.join(', ') : '\u2014'));
        preview.appendChild(brandField('Competitors', competitors.length ? competitors.join(', ') : '\u2014'));
      } else {
        preview.appendChild(
          makeEl('div', 'brand-preview-empty', 'No brand context configured. Set it up in your Vorna dashboard.'),
        );
      }
    } catch {
      preview.textContent = '';
      preview.appendChild(makeEl('div', 'brand-preview-empty', 'Could not load brand context'));
    }
  }

  async function loadCustomSkills() {
    let skills;
    try {
      skills = await invoke('list_custom_skills');
    } catch (e) {
      console.error('Skills error:', e);
      return;
    }
    customSkills = Array.isArray(skills) ? skills : [];
    const list = $('skills-list');
    list.textContent = '';
    customSkills.forEach((skill) => {
      const s = skill && typeof skill === 'object' ? skill : {};
      const row = makeEl('div', 'skill-item');
      const info = makeEl('div', 'skill-item-info');
      info.appendChild(makeEl('div', 'skill-item-name', s.label));
      info.appendChild(makeEl('div', 'skill-item-path', '~/.vorna/skills/' + s.name + '.md'));
      const remove = makeEl('button', 'btn btn-sm btn-ghost skill-remove', 'Remove');
      remove.style.color = 'var(--bad)';
      remove.addEventListener('click', () => deleteSkill(s.name));
      row.appendChild(info);
      row.appendChild(remove);
      list.appendChild(row);
    });
  }

  async function deleteSkill(name) {
    try {
      await invoke('delete_custom_skill', { name: name });
      toast('Skill removed');
      loadCustomSkills();
    } catch (e) {
      toast('Failed: ' + errText(e), true);
    }
  }

  async function addCustomSkill() {
    const nameInput = $('new-skill-name');
    const promptInput = $('new-skill-prompt');
    const name = nameInput.value.trim().replace(/\s+/g, '-').toLowerCase();
    const prompt = promptInput.value.trim();
    if (!name || !prompt) {
      toast('Name and prompt required', true);
      return;
    }
    try {
      await invoke('save_custom_skill', { name: name, content: prompt });
      nameInput.value = '';
      promptInput.value = '';
      loadCustomSkills();
      toast('Skill added: ' + name);
    } catch (e) {
      toast('Failed: ' + errText(e), true);
    }
  }

  async function updateApiKey() {
    const key = $('setting-api-key').value.trim();
    if (!key) return;
    try {
      await invoke('save_api_key', { key: key });
      toast('API key updated');
    } catch (e) {
      toast('Failed: ' + errText(e), true);
    }
  }

  async function logout() {
    try {
      await invoke('save_api_key', { key: '' });
    } catch (e) {
      toast('Failed: ' + errText(e), true);
      return;
    }
    startSeq += 1;
    closeChatSocket();
    channelStarted = false;
    chatWorkingDir = null;
    channelDir = null;
    currentWebsiteId = null;
    localStorage.removeItem(LAST_WEBSITE_KEY);

    $('step-apikey').classList.remove('done');
    $('check-apikey').classList.add('hidden');
    const signin = $('btn-signin');
    signin.style.display = '';
    signin.disabled = false;
    signin.textContent = 'Sign in';
    $('auth-status-text').textContent = 'Connect to your account';
    $('device-code-display').classList.add('hidden');
    $('btn-continue').disabled = true;

    showScreen('setup-screen');
    toast('Signed out');
    // A session that booted straight into the main view never ran the
    // wizard's check: step 1 would read "Checking..." for ever.
    refreshSetupState();
  }

  // ── Deep links ──────────────────────────────────────────────────────

  let appReady = false;
  let drainInFlight = false;

  function drainPendingDeepLinks() {
    appReady = true;
    drainFromNative();
  }

  async function drainFromNative() {
    if (drainInFlight) return;
    drainInFlight = true;
    try {
      const links = await invoke('take_pending_deep_links');
      if (Array.isArray(links)) {
        links.forEach((payload) => {
          if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
          if (typeof payload.action !== 'string' || payload.action === '') return;
          handleDeepLink(payload);
        });
      }
    } catch (e) {
      console.warn('take_pending_deep_links failed:', e);
    } finally {
      drainInFlight = false;
    }
  }

  function handleDeepLink(payload) {
    console.log('[deep-link] handling', payload);
    const params = payload.params && typeof payload.params === 'object' ? payload.params : {};
    const param = (key) => (typeof params[key] === 'string' && params[key] !== '' ? params[key] : null);

    const websiteId = param('websiteId');
    if (websiteId !== null) {
      const select = $('website-select');
      const listed = Array.from(select.options).some((o) => o.value === websiteId);
      if (listed && select.value !== websiteId) {
        select.value = websiteId;
        select.dispatchEvent(new Event('change'));
      }
    }

    let cmd;
    if (payload.action === 'generate-article') {
      cmd = '/generate-article';
      const query = param('query') !== null ? param('query') : param('title');
      if (query !== null) cmd += ' query="' + query.replace(/"/g, '\\"') + '"';
      if (websiteId !== null) cmd += ' websiteId="' + websiteId + '"';
      const opportunityId = param('opportunityId');
      if (opportunityId !== null) cmd += ' opportunityId="' + opportunityId + '"';
    } else if (payload.action === 'rewrite-page') {
      cmd = '/rewrite-page';
      const pageUrl = param('pageUrl');
      if (pageUrl !== null) {
        cmd += ' ' + pageUrl;
        const articleId = param('articleId');
        if (articleId !== null) cmd += ' articleId="' + articleId + '"';
      }
    } else {
      console.warn('[deep-link] unknown action:', payload.action);
      return;
    }

    setTimeout(() => {
      console.log('[deep-link] navigating to chat, cmd=', cmd);
      navigate('chat');
      prefillWhenReady(cmd);
    }, 0);
  }

  function prefillWhenReady(msg) {
    const poll = setInterval(() => {
      const input = $('chat-input');
      if (input && chatReady()) {
        clearInterval(poll);
        clearTimeout(giveUp);
        input.value = msg;
        input.focus();
        fitComposer(input);
      }
    }, 500);
    const giveUp = setTimeout(() => clearInterval(poll), 30000);
  }

  // ── Globals for the markup's handlers ───────────────────────────────

  Object.assign(window, {
    serviceUrl,
    openUrl,
    recheckSetup,
    startDeviceAuth,
    saveApiKey,
    enterApp,
    openOnboarding,
    checkOnboardingDone,
    navigate,
    pickDirectory,
    selectRecentDir,
    refreshChat,
    handleChatKey,
    handleChatInput,
    selectCmd,
    prefillChat,
    sendChatFromInput,
    sendChat,
    switchWebsite,
    deleteSkill,
    addCustomSkill,
    saveClaudeMd,
    retryClaudeMd,
    updateApiKey,
    logout,
  });

  document.querySelectorAll('.service-domain').forEach((el) => {
    el.textContent = SERVICE_DOMAIN;
  });

  // Subscribe before the boot so that no signal is missed.
  try {
    Promise.resolve(
      listen('deep-link-signal', () => {
        if (appReady) drainFromNative();
      }),
    ).catch((e) => console.error('deep-link-signal listener failed:', e));
  } catch (e) {
    console.error('deep-link-signal listener failed:', e);
  }

  init();
})();
