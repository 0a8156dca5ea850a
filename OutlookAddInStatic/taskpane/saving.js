/*
 * Quorvane Capture Time, saving: the form read and checked, the time sent to the desktop
 * application, and the outcome shown, also when the user has moved on to another item.
 */
(function (Q) {
    'use strict';

    const { MEMO_LIMIT, UNREACHABLE_MESSAGE, GENERIC_FAILURE_MESSAGE, parseHours, formatHours } = Q;

    Q.createSaving = function (pane, view, items) {
        const { post, el, state } = pane;
        const {
            setStatus, showAlert, clearAlert, showNotice, setFieldError, caseName, itemLabel, markLogged,
        } = view;
        const { emailPayload, meetingPayload } = items;

        function readForm() {
            let valid = true;
            const caseId = el.case.value;
            if (!caseId || !caseName(caseId)) {
                setFieldError(el.case, el.caseError, 'Choose a case.');
                valid = false;
            } else {
                setFieldError(el.case, el.caseError, '');
            }
            const hours = parseHours(el.hours.value);
            if (hours === null) {
                setFieldError(el.hours, el.hoursError, 'Enter hours from 0.01 to 24.');
                valid = false;
            } else {
                setFieldError(el.hours, el.hoursError, '');
            }
            if (!valid) {
                (el.case.getAttribute('aria-invalid') ? el.case : el.hours).focus();
                return null;
            }
            return { caseId: parseInt(caseId, 10), hours: hours, memo: cleanMemo(el.memo.value) };
        }

        function cleanMemo(text) {
            return String(text || '').replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, '').trim()
                .slice(0, MEMO_LIMIT);
        }

        async function save(event) {
            event.preventDefault();
            const item = state.item;
            if (state.saving || !item || !state.context) {
                return;
            }
            const values = readForm();
            if (!values) {
                return;
            }
            const token = state.itemToken;
            const meeting = item.kind === 'meeting';
            const body = meeting ? meetingPayload(item) : emailPayload(item);
            body.case_id = values.caseId;
            body.hours = values.hours;
            body.memo = values.memo;
            const chosenCase = caseName(values.caseId);

            state.saving = true;
            el.save.disabled = true;
            el.entry.setAttribute('aria-busy', 'true');
            clearAlert();
            setStatus('Saving…');
            let answer = null;
            let failure = '';
            try {
                answer = await post(meeting ? '/save-calendar-time' : '/save-email-time', body);
            } catch (error) {
                failure = error.message || UNREACHABLE_MESSAGE;
            }
            state.saving = false;
            el.entry.removeAttribute('aria-busy');
            el.save.disabled = false;

            if (token !== state.itemToken) {
                // The user moved on; still say what happened to the previous item.
                if (answer && answer.status === 200 && answer.data.ok === true) {
                    setStatus('Saved ' + formatHours(values.hours) + ' h to ' + chosenCase + ' for the previous ' +
                        itemLabel(item) + '.');
                }
                return;
            }
            if (failure) {
                setStatus('');
                showAlert(failure, false);
                return;
            }
            const data = answer.data;
            if (answer.status === 200 && data.ok === true) {
                el.entry.hidden = true;
                showNotice('This ' + itemLabel(item) + ' now has a time entry in Quorvane.');
                setStatus('Saved ' + formatHours(values.hours) + ' h to ' + chosenCase + '.');
                return;
            }
            setStatus('');
            const message = typeof data.error === 'string' && data.error ? data.error : GENERIC_FAILURE_MESSAGE;
            if (data.already_logged === true) {
                markLogged(item);
            }
            showAlert(message, false);
        }

        return {
            save,
        };
    };
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
