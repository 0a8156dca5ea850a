/*
 * Quorvane Capture Time, the runtime report: the facts the pane knows about its host, sent to the
 * desktop application so its add-in diagnostics can explain pinning problems, and the answer shown
 * under "Add-in status".
 */
(function (Q) {
    'use strict';

    const {
        TASKPANE_BUILD, ACCOUNT_TYPES, UNREACHABLE_MESSAGE, cleanText, reportText, surfaceOf, modeOf,
    } = Q;

    Q.createRuntimeReport = function (pane, view) {
        const { post, launch, el, state } = pane;
        const { setStatus, fillFacts } = view;

        function runtimeReport() {
            const info = state.hostInfo || {};
            const accountType = ACCOUNT_TYPES.indexOf(info.account_type) >= 0 ? info.account_type : 'unknown';
            return {
                office_ready: info.office_ready === true,
                item_changed_registered: state.itemChangedRegistered === true,
                mailbox_1_5: info.mailbox_1_5 === true,
                desktop_build_match: state.desktopBuild === TASKPANE_BUILD,
                pinning_declared: launch.pinningDeclared,
                account_type: accountType,
                surface: surfaceOf(state.item),
                current_mode: modeOf(state.item),
                command_surface: launch.commandSurface,
                pin_visibility: state.pinVisibility,
                host_name: reportText(info.host_name, 80),
                host_version: reportText(info.host_version, 64),
                manifest_version: reportText(launch.manifestVersion, 32),
                taskpane_build: TASKPANE_BUILD,
            };
        }

        async function checkDesktopVersion() {
            try {
                const answer = await post('/addin-version', {});
                const build = answer.data.taskpane_build;
                state.desktopBuild = answer.status === 200 && typeof build === 'string' ? build : null;
            } catch (error) {
                state.desktopBuild = null;
            }
        }

        async function sendRuntimeReport(force) {
            const report = runtimeReport();
            const text = JSON.stringify(report);
            if (!force && text === state.lastReport) {
                renderDiagnostics(report);
                return;
            }
            state.lastReport = text;
            try {
                const answer = await post('/addin-runtime', report);
                if (answer.status === 200 && answer.data.ok === true) {
                    state.classification = typeof answer.data.classification === 'string' ? answer.data.classification : '';
                    state.nextAction = typeof answer.data.next_action === 'string' ? answer.data.next_action : '';
                } else {
                    state.lastReport = '';
                    state.classification = '';
                    state.nextAction = 'Quorvane did not accept the status report.';
                }
            } catch (error) {
                state.lastReport = '';
                state.classification = '';
                state.nextAction = UNREACHABLE_MESSAGE;
            }
            renderDiagnostics(report);
        }

        function yesNo(flag) {
            return flag ? 'Yes' : 'No';
        }

        function renderDiagnostics(report) {
            fillFacts(el.diagnosticFacts, [
                ['Manifest', report.manifest_version],
                ['Manifest build', launch.manifestBuild],
                ['Pane build', TASKPANE_BUILD],
                ['Desktop build', state.desktopBuild ? cleanText(state.desktopBuild, 64) : 'not reachable'],
                ['Build match', yesNo(report.desktop_build_match)],
                ['Outlook', report.host_name + ' ' + report.host_version],
                ['Office ready', yesNo(report.office_ready)],
                ['Mailbox 1.5', yesNo(report.mailbox_1_5)],
                ['Account', report.account_type],
                ['Surface', report.surface + ' / ' + report.current_mode],
                ['Command', report.command_surface],
                ['Pinning declared', yesNo(report.pinning_declared)],
                ['Item changes', yesNo(report.item_changed_registered)],
                ['Pin visibility', report.pin_visibility],
                ['Classification', cleanText(state.classification, 80)],
            ]);
            el.nextAction.textContent = cleanText(state.nextAction, 600);
            el.pinCheck.hidden = report.surface !== 'Message Read';
            el.pinVisible.setAttribute('aria-pressed', String(state.pinVisibility === 'visible'));
            el.pinNotVisible.setAttribute('aria-pressed', String(state.pinVisibility === 'not_visible'));
        }

        async function choosePinVisibility(value) {
            state.pinVisibility = value;
            await sendRuntimeReport(true);
            setStatus(state.classification ? 'Status sent to Quorvane.' : 'The status could not be sent to Quorvane.');
        }

        return {
            checkDesktopVersion, sendRuntimeReport, choosePinVisibility,
        };
    };
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
