/*
 * Quorvane Capture Time: the Outlook task pane.
 *
 * The pane reads the selected email or meeting through Office.js, asks the desktop application for
 * context (cases, suggestions, proposed hours, whether the item is already logged), saves time, and
 * reports its runtime facts so the desktop's add-in diagnostics can explain pinning problems.
 *
 * The scripts in taskpane/ are loaded before this one, in the order taskpane.html lists them, and
 * share the object window.QuorvaneTaskpane: values.js (fixed values and pure helpers),
 * office_host.js (the Office.js adapter and the contract of window.QuorvaneHost), desktop_api.js,
 * view.js, item_flow.js, saving.js and runtime_report.js. This script starts the page.
 *
 * The pane's address carries what the manifest that opened it declares: "manifest" (its version),
 * "build" (the pane build it was written for), "command" (the command surface that opened the
 * pane) and "pinning" ("declared" when the manifest branch in use lets the pane be pinned).
 */
(function (Q) {
    'use strict';

    function start() {
        const host = window.QuorvaneHost || Q.officeHost();
        const post = Q.makeApi(host.apiBase);
        const launch = Q.launchParameters(window.location.search);

        const el = {};
        [
            'status', 'alert', 'retry', 'item', 'item-heading', 'item-facts', 'item-state', 'entry',
            'suggestion-list', 'no-suggestions', 'case', 'case-error', 'hours', 'hours-error', 'memo', 'memo-hint',
            'save', 'diagnostics', 'diagnostic-facts', 'next-action', 'pin-check', 'pin-visible', 'pin-not-visible',
        ].forEach((id) => {
            el[id.replace(/-([a-z])/g, (all, letter) => letter.toUpperCase())] = document.getElementById(id);
        });

        const state = {
            hostInfo: null,
            itemChangedRegistered: false,
            item: null,
            itemToken: 0,
            context: null,
            cases: [],
            desktopBuild: null,
            pinVisibility: 'not_reported',
            lastReport: '',
            classification: '',
            nextAction: '',
            saving: false,
        };

        const pane = { host, post, launch, el, state };
        const view = Q.createView(pane);
        const items = Q.createItemFlow(pane, view);
        const { save } = Q.createSaving(pane, view, items);
        const { checkDesktopVersion, sendRuntimeReport, choosePinVisibility } = Q.createRuntimeReport(pane, view);
        const { setStatus, showAlert, clearAlert, setFieldError, syncSuggestionButtons } = view;
        const { loadItem } = items;

        // ------------------------------------------------ wiring

        async function refresh() {
            clearAlert();
            await Promise.all([loadItem(), checkDesktopVersion()]);
            await sendRuntimeReport(false);
        }

        async function onItemChanged() {
            await loadItem();
            await sendRuntimeReport(false);
        }

        el.entry.addEventListener('submit', save);
        el.case.addEventListener('change', () => {
            setFieldError(el.case, el.caseError, '');
            syncSuggestionButtons();
        });
        el.hours.addEventListener('input', () => setFieldError(el.hours, el.hoursError, ''));
        el.retry.addEventListener('click', () => {
            refresh();
        });
        el.pinVisible.addEventListener('click', () => {
            choosePinVisibility('visible');
        });
        el.pinNotVisible.addEventListener('click', () => {
            choosePinVisibility('not_visible');
        });

        (async function run() {
            setStatus('Connecting to Outlook…');
            let info;
            try {
                info = await host.ready();
            } catch (error) {
                info = null;
            }
            state.hostInfo = info || { office_ready: false };
            if (state.hostInfo.office_ready !== true) {
                setStatus('');
                showAlert('Open Capture Time from Outlook to record time for an email or a meeting.', false);
                await checkDesktopVersion();
                await sendRuntimeReport(false);
                return;
            }
            try {
                state.itemChangedRegistered = (await host.onItemChanged(() => {
                    onItemChanged();
                })) === true;
            } catch (error) {
                state.itemChangedRegistered = false;
            }
            await refresh();
        })();
    }

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', start);
    } else {
        start();
    }
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
